// Report upload against a local test server (report_server.py): the exact
// bytes the server receives, its answers, authentication, HTTPS, broken
// connections and cancelling.

#include "report_upload.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace ulmarro::upload;
using uploadtest::Request;
using uploadtest::ServerTest;

namespace {

ReportFields Fields() {
    ReportFields f;
    f.productName = "KORVELL HC12 & Tools 100%";
    f.applicationName = "qorb12";
    f.applicationVersion = "1.21.0.0";
    f.moduleName = "libc.so.6";
    f.moduleVersion = "2.36.0.0";
    f.offset = 0x1A2B3;
    return f;
}

const std::string kStatusBody =
    "Action=QueryStatus&ProductName=KORVELL+HC12+%26+Tools+100%25&ApplicationName=qorb12"
    "&ApplicationVersion=1.21.0.0&ModuleName=libc.so.6&ModuleVersion=2.36.0.0&Offset=0001A2B3";

struct Result {
    Outcome outcome;
    std::vector<std::uint64_t> sent; // progress positions while uploading
    std::vector<Step> steps;
    int statusAttempts = 0, uploadAttempts = 0;
};

} // namespace

class Upload : public ServerTest {
protected:
    Result Send(const std::string& path, std::size_t cabinetSize, UploadOptions options = {},
                std::uint64_t cancelAfter = 0, const std::string& userInfo = "") {
        Result run;
        cabinet_ = MakeCabinet(cabinetSize);
        auto url = ParseReportUrl(Url(path, userInfo));
        EXPECT_TRUE(url.has_value());
        if (!options.tick) options.tick = 0x0000ABCD;
        ReportUploader uploader(*url, Fields(), options);
        std::atomic<bool> stop{false};
        Step current = Step::Contacting;
        UploadCallbacks callbacks;
        callbacks.step = [&](Step s) {
            current = s;
            run.steps.push_back(s);
        };
        callbacks.progress = [&](std::uint64_t done, std::uint64_t) {
            if (current != Step::Uploading || done == 0) return;
            run.sent.push_back(done);
            if (cancelAfter && done >= cancelAfter) stop = true;
        };
        callbacks.buildCabinet = [&](const auto& progress, const std::atomic<bool>&, std::string* p,
                                     std::string*) {
            progress(1, 2);
            progress(2, 2);
            *p = cabinet_;
            return true;
        };
        // Bounded: a sequence that does not end is stopped and reported
        // rather than left to hang the test.
        auto running = std::async(std::launch::async, [&] { return uploader.Run(callbacks, stop); });
        if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << path << ": the upload did not end by itself";
            stop = true;
        }
        run.outcome = running.get();
        run.statusAttempts = uploader.statusAttempts();
        run.uploadAttempts = uploader.uploadAttempts();
        return run;
    }

    std::string cabinet_;
};

TEST(Encoding, FormFieldsBoundaryChunksAndAnswers) {
    EXPECT_EQ(FormEncode("aZ09!'()*-./:_~"), "aZ09!'()*-./:_~");
    EXPECT_EQ(FormEncode("a b&c=d%e+f\xc3\xa9\x01"), "a+b%26c%3dd%25e%2bf%c3%a9%01");
    EXPECT_EQ(FormEncode(std::string("\0x", 2)), "%00x");
    EXPECT_EQ(StatusRequestBody(Fields()), kStatusBody);
    EXPECT_EQ(MakeBoundary(0x12AB), "----------------000012abe18d749c");

    EXPECT_EQ(ChunkSize(500 * 1024 + 900), 4096u);
    EXPECT_EQ(ChunkSize(2 * 1024 * 1024), 8192u);
    EXPECT_EQ(ChunkSize(0), 4096u);

    EXPECT_EQ(ParseAnswer("OK").kind, ServerAnswer::Ok);
    EXPECT_EQ(ParseAnswer("OK\n").kind, ServerAnswer::Invalid);
    EXPECT_EQ(ParseAnswer("ok").kind, ServerAnswer::Invalid);
    EXPECT_EQ(ParseAnswer("CANCEL").kind, ServerAnswer::Cancel);
    EXPECT_EQ(ParseAnswer("URL=x y").text, "x y");
    EXPECT_EQ(ParseAnswer("ERROR=").kind, ServerAnswer::Error);
    EXPECT_EQ(ParseAnswer("").kind, ServerAnswer::Invalid);
}

TEST(Address, OnlyHttpAndHttpsWithHostAndPath) {
    auto u = ParseReportUrl("https://user:pa%3Ass@reports.example:8443/cgi/submit?x=1");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->host, "reports.example");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->path, "/cgi/submit");
    EXPECT_EQ(u->user, "user");
    EXPECT_EQ(u->password, "pa:ss");
    EXPECT_EQ(ParseReportUrl("HTTP://host/")->port, 80);
    for (const char* bad :
         {"ftp://host/path", "file:///etc/passwd", "http://host", "http://host?query", "http:///path",
          "host/path", "", "mailto:x@y", "http://ho st/x", "gopher://host/x"})
        EXPECT_FALSE(ParseReportUrl(bad).has_value()) << bad;
}

TEST(Address, ConnectionFromTheRoutingTables) {
    char dir[] = "/tmp/upload-routes-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string v4 = std::string(dir) + "/route", v6 = std::string(dir) + "/ipv6_route";
    auto write = [](const std::string& p, const std::string& text) { uploadtest::WriteFile(p, text); };
    const std::string title =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string zero(32, '0');
    write(v4, title + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    write(v6, zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n");
    EXPECT_EQ(CheckConnection("reports.example", v4, v6), Connection::NotConnected);
    EXPECT_EQ(CheckConnection("127.0.0.1", v4, v6), Connection::Connected);
    EXPECT_EQ(CheckConnection("localhost", v4, v6), Connection::Connected);
    write(v4, title + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    EXPECT_EQ(CheckConnection("reports.example", v4, v6), Connection::Connected);
    write(v4, title);
    write(v6, zero + " 00 " + zero +
                  " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n");
    EXPECT_EQ(CheckConnection("reports.example", v4, v6), Connection::Connected);
    EXPECT_EQ(CheckConnection("reports.example", v4 + "-missing", v6 + "-missing"), Connection::Unknown);
    uploadtest::RemoveTree(dir);
}

// The whole sequence: status request, cabinet, body-less request, multipart
// upload, each as the server received it.
TEST_F(Upload, ServerReceivesTheExactRequests) {
    Result run = Send("/ok/ok", 500 * 1024);
    EXPECT_EQ(run.outcome.kind, Outcome::Done) << run.outcome.message;
    EXPECT_TRUE(run.outcome.link.empty());
    EXPECT_EQ(run.steps, (std::vector<Step>{Step::Checking, Step::Preparing, Step::Uploading}));
    std::vector<Request> r = Requests();
    ASSERT_EQ(r.size(), 3u);

    EXPECT_EQ(r[0].kind, "status");
    EXPECT_EQ(r[0].body, kStatusBody);
    EXPECT_EQ(r[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r[0].Header("Accept"), "text/*");
    EXPECT_EQ(r[0].Header("Expect"), "<none>"); // no waiting for "100 Continue"
    EXPECT_EQ(r[0].expected, kStatusBody.size());

    EXPECT_EQ(r[1].kind, "empty");
    EXPECT_EQ(r[1].expected, 0u);
    EXPECT_EQ(r[1].Header("Content-Type"), "<none>");

    const std::string boundary = "----------------0000abcde18d749c";
    EXPECT_EQ(r[2].kind, "submit");
    EXPECT_EQ(r[2].Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(r[2].Header("Expect"), "<none>");
    std::string expected;
    const std::pair<const char*, const char*> fields[] = {
        {"Action", "Submit"},          {"ProductName", "KORVELL HC12 & Tools 100%"},
        {"ApplicationName", "qorb12"}, {"ApplicationVersion", "1.21.0.0"},
        {"ModuleName", "libc.so.6"},   {"ModuleVersion", "2.36.0.0"},
        {"Offset", "0001A2B3"}};
    for (auto [name, value] : fields)
        expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                    value + "\r\n";
    // The file part names the cabinet by its file name, not by where it lies.
    const std::string fileName = cabinet_.substr(cabinet_.rfind('/') + 1);
    ASSERT_EQ(fileName, "~zk0000beef-512000.cab");
    expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"Cabinet\"; filename=\"" +
                fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                uploadtest::ReadFile(cabinet_) + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(r[2].expected, expected.size());
    EXPECT_EQ(r[2].received, expected.size());
    EXPECT_TRUE(r[2].body == expected) << "the multipart body differs";

    // 500 KB goes in pieces of 4096 bytes, progress after each.
    ASSERT_FALSE(run.sent.empty());
    EXPECT_EQ(run.sent.back(), expected.size());
    for (std::size_t i = 0; i < run.sent.size(); ++i)
        EXPECT_EQ(run.sent[i], std::min<std::uint64_t>(4096 * (i + 1), expected.size())) << i;
}

TEST_F(Upload, TwoMegabytesGoInPiecesOfATwoHundredFiftySixth) {
    Result run = Send("/ok/ok", 2 * 1024 * 1024);
    ASSERT_EQ(run.outcome.kind, Outcome::Done) << run.outcome.message;
    std::vector<Request> r = Requests();
    ASSERT_EQ(r.size(), 3u);
    const std::uint64_t total = r[2].expected;
    EXPECT_EQ(r[2].received, total);
    const std::uint64_t chunk = total / 256;
    EXPECT_GE(chunk, 8192u);
    EXPECT_LT(chunk, 8200u);
    ASSERT_GE(run.sent.size(), 256u);
    for (std::size_t i = 0; i + 1 < run.sent.size(); ++i) EXPECT_EQ(run.sent[i], chunk * (i + 1)) << i;
    EXPECT_EQ(run.sent.back(), total);
    // The cabinet arrived whole.
    EXPECT_NE(r[2].body.find(uploadtest::ReadFile(cabinet_)), std::string::npos);
}

TEST_F(Upload, ServerAnswersDecideTheEnd) {
    struct Case {
        const char* path;
        Outcome::Kind kind;
        const char* message;
        const char* link;
        std::size_t requests;
    } cases[] = {
        {"/cancel/ok", Outcome::Done, "", "", 1},
        {"/url/ok", Outcome::Done, "", "http://reports.example/kb/42", 1},
        {"/urlempty/ok", Outcome::Done, "", "", 1},
        {"/ok/url", Outcome::Done, "", "http://reports.example/kb/42", 3},
        {"/ok/cancel", Outcome::Done, "", "", 3},
        {"/error/ok", Outcome::Failed, "Failed to check issue status: Server error: disk full", "", 1},
        {"/oknl/ok", Outcome::Failed,
         "Failed to check issue status: The error reporting server returned an invalid response.", "", 1},
        {"/404/ok", Outcome::Failed, "Failed to check issue status: HTTP 404 - Not Found", "", 1},
        {"/ok/500", Outcome::Failed, "Failed to upload error report: HTTP 500 - Internal Server Error", "",
         3},
        {"/ok/error", Outcome::Failed, "Failed to upload error report: Server error: disk full", "", 3},
        {"/ok/oknl", Outcome::Failed,
         "Failed to upload error report: The error reporting server returned an invalid response.", "", 3},
    };
    for (const Case& c : cases) {
        ClearRequests();
        Result run = Send(c.path, 4000);
        EXPECT_EQ(run.outcome.kind, c.kind) << c.path << ": " << run.outcome.message;
        EXPECT_EQ(run.outcome.message, c.message) << c.path;
        EXPECT_EQ(run.outcome.link, c.link) << c.path;
        EXPECT_EQ(Requests().size(), c.requests) << c.path;
    }
    // The status line at the end.
    EXPECT_EQ(FinalStatusText({Outcome::Done, {}, {}, {}}),
              "Thank you for taking the time to report this problem.  We apologize for the inconvenience "
              "this error "
              "has caused you.");
    EXPECT_NE(FinalStatusText({Outcome::Done, {}, "http://x/", {}}).find("Please follow the link below"),
              std::string::npos);
    EXPECT_EQ(FinalStatusText({Outcome::Failed, "Failed to x", {}, {}}), "Failed to x");
}

TEST_F(Upload, UserAndPasswordFromTheAddress) {
    Result run = Send("/ok/ok/auth", 5000, {}, 0, "user:pa%3Ass@");
    EXPECT_EQ(run.outcome.kind, Outcome::Done) << run.outcome.message;
    std::vector<Request> r = Requests();
    ASSERT_EQ(r.size(), 3u);
    for (const Request& q : r) EXPECT_EQ(q.Header("Authorization"), "Basic dXNlcjpwYTpzcw=="); // user:pa:ss
    ClearRequests();
    run = Send("/ok/ok/auth", 5000);
    EXPECT_EQ(run.outcome.message, "Failed to check issue status: HTTP 401 - Unauthorized");
}

// Proxies come from the environment, as for other programs.
TEST_F(Upload, ProxyFromTheEnvironment) {
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    auto url = ParseReportUrl("http://reports.example/ok/ok");
    ReportUploader uploader(*url, Fields());
    std::atomic<bool> stop{false};
    ReportUploader::Reply reply = uploader.QueryStatus(stop);
    unsetenv("http_proxy");
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.body, "OK");
    std::vector<Request> r = Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].path, "http://reports.example/ok/ok");
}

TEST_F(Upload, BrokenConnectionsAreTriedThreeTimes) {
    Result run = Send("/ok/drop2", 20000);
    EXPECT_EQ(run.outcome.kind, Outcome::Done) << run.outcome.message;
    EXPECT_EQ(run.uploadAttempts, 3);
    std::size_t submits = 0;
    for (const Request& q : Requests()) submits += q.kind == "submit" && q.received == q.expected;
    EXPECT_EQ(submits, 3u);

    ClearRequests();
    run = Send("/ok/drop", 20000);
    EXPECT_EQ(run.outcome.kind, Outcome::Failed);
    EXPECT_EQ(run.outcome.message.rfind("Failed to upload error report: ", 0), 0u) << run.outcome.message;
    EXPECT_EQ(run.uploadAttempts, 3);

    ClearRequests();
    run = Send("/drop/ok", 20000);
    EXPECT_EQ(run.outcome.message.rfind("Failed to check issue status: ", 0), 0u) << run.outcome.message;
    EXPECT_EQ(run.statusAttempts, 3);
    EXPECT_EQ(Requests().size(), 3u);

    // Nobody listening: one attempt, the transport's reason.
    ReportUploader nobody(*ParseReportUrl("http://127.0.0.1:1/x"), Fields());
    std::atomic<bool> stop{false};
    ReportUploader::Reply reply = nobody.QueryStatus(stop);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(nobody.statusAttempts(), 1);
    EXPECT_FALSE(reply.error.empty());
}

TEST_F(Upload, CancelStopsTheUploadMidway) {
    Result run = Send("/ok/slow", 2 * 1024 * 1024, {}, 256 * 1024);
    EXPECT_EQ(run.outcome.kind, Outcome::Cancelled);
    EXPECT_EQ(run.uploadAttempts, 1);
    // The server saw the body end early.
    std::vector<Request> r = WaitForRequests(3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].kind, "submit");
    EXPECT_LT(r[2].received, r[2].expected);
    EXPECT_LT(run.sent.back(), r[2].expected);
}

TEST_F(Upload, CabinetThatCannotBeBuiltOrRead) {
    auto url = ParseReportUrl(Url("/ok/ok"));
    ReportUploader uploader(*url, Fields());
    std::atomic<bool> stop{false};
    UploadCallbacks callbacks;
    callbacks.buildCabinet = [](const auto&, const std::atomic<bool>&, std::string*, std::string* error) {
        *error = "No space left on device";
        return false;
    };
    Outcome o = uploader.Run(callbacks, stop);
    EXPECT_EQ(o.kind, Outcome::Failed);
    EXPECT_EQ(o.message, "Failed to prepare errror report: No space left on device");

    callbacks.buildCabinet = [](const auto&, const std::atomic<bool>&, std::string* p, std::string*) {
        *p = "/nonexistent/report.cab";
        return true;
    };
    o = uploader.Run(callbacks, stop);
    EXPECT_EQ(o.kind, Outcome::Failed);
    EXPECT_EQ(o.message, "Failed to upload error report: No such file or directory");
}

// HTTPS with a certificate the test makes; without trusting it the
// connection is refused.
TEST_F(Upload, HttpsVerifiesTheServer) {
    if (!StartTlsServer()) GTEST_SKIP() << "openssl could not make a test certificate";
    UploadOptions trusting;
    trusting.caFile = certificate_;
    Result run = Send("/ok/ok", 10000, trusting);
    EXPECT_EQ(run.outcome.kind, Outcome::Done) << run.outcome.message;
    EXPECT_EQ(Requests().size(), 3u);

    ClearRequests();
    run = Send("/ok/ok", 10000);
    EXPECT_EQ(run.outcome.kind, Outcome::Failed);
    EXPECT_EQ(run.outcome.message.rfind("Failed to check issue status: ", 0), 0u);
    EXPECT_NE(run.outcome.message.find("certificate"), std::string::npos) << run.outcome.message;
    EXPECT_TRUE(Requests().empty());
}

// Deadlines scaled down for the tests; the defaults are what the user gets.
Deadlines Fast() {
    Deadlines d;
    d.statusSeconds = 2;
    d.uploadSeconds = 2;
    d.uploadMaxSeconds = 2.5;
    d.stallSeconds = 1;
    return d;
}

TEST(Deadlines, DefaultsAndTheUploadsShare) {
    Deadlines d;
    EXPECT_EQ(d.statusSeconds, 60);
    EXPECT_EQ(d.stallSeconds, 30);
    EXPECT_EQ(d.unattendedSeconds, 600);
    // 60 s, plus the cabinet at 8 KiB/s, at most 8 minutes.
    EXPECT_EQ(UploadSeconds(d, 0), 60);
    EXPECT_EQ(UploadSeconds(d, 8192 * 100), 160);
    EXPECT_EQ(UploadSeconds(d, 8192 * 420), 480);
    EXPECT_EQ(UploadSeconds(d, std::uint64_t{1} << 40), 480);
    EXPECT_EQ(DurationText(60), "60 seconds");
    EXPECT_EQ(DurationText(1), "1 second");
    EXPECT_EQ(DurationText(1.5), "1.5 seconds");
    EXPECT_EQ(DurationText(72.207), "72.2 seconds");
}

// A server that keeps the connection busy or silent cannot hold the client:
// each request ends by its deadline, a stall ends it sooner.
TEST_F(Upload, MisbehavingServersEndByTheDeadlines) {
    UploadOptions fast;
    fast.deadlines = Fast();
    struct Case {
        const char* path;
        const char* message;
        int statusAttempts, uploadAttempts;
    } cases[] = {
        {"/drip/ok", "Failed to check issue status: The server did not answer within 2 seconds.", 1, 0},
        {"/silent/ok", "Failed to check issue status: Nothing was sent or received for 1 second.", 1, 0},
        {"/stall/ok", "Failed to check issue status: Nothing was sent or received for 1 second.", 1, 0},
        {"/ok/drip", "Failed to upload error report: The upload did not end within 2.5 seconds.", 1, 1},
        {"/ok/stall", "Failed to upload error report: Nothing was sent or received for 1 second.", 1, 1},
        {"/redirect/ok",
         "Failed to check issue status: The error reporting server returned an invalid response.", 1, 0},
    };
    // A drip moves a byte a second: no stall, only the deadline ends it.
    UploadOptions dripping = fast;
    dripping.deadlines.stallSeconds = 30;
    for (const Case& c : cases) {
        ClearRequests();
        Result run =
            Send(c.path, 40000, std::string(c.path).find("drip") != std::string::npos ? dripping : fast);
        EXPECT_EQ(run.outcome.kind, Outcome::Failed) << c.path;
        EXPECT_EQ(run.outcome.message, c.message) << c.path;
        EXPECT_EQ(run.statusAttempts, c.statusAttempts) << c.path;
        EXPECT_EQ(run.uploadAttempts, c.uploadAttempts) << c.path;
        // A failed upload hands back the cabinet it built, for saving.
        EXPECT_EQ(run.outcome.cabinet, c.uploadAttempts ? cabinet_ : "") << c.path;
    }
    // The retries of a reset connection share one deadline.
    ClearRequests();
    Result reset = Send("/reset/ok", 4000, fast);
    EXPECT_EQ(reset.statusAttempts, 3);
    EXPECT_EQ(reset.outcome.message.rfind("Failed to check issue status: ", 0), 0u);
    // A wrong Content-Length is the transport's failure, not an answer.
    ClearRequests();
    Result cut = Send("/badlength/ok", 4000, fast);
    EXPECT_EQ(cut.outcome.kind, Outcome::Failed);
    EXPECT_NE(cut.outcome.message.find("remaining"), std::string::npos) << cut.outcome.message;
}

// An endless answer is cut at 64 KiB and failed there, not read on.
TEST_F(Upload, HugeAnswerIsCutAndFailedAtOnce) {
    auto url = ParseReportUrl(Url("/huge/ok"));
    ReportUploader uploader(*url, Fields());
    std::atomic<bool> stop{false};
    auto running = std::async(std::launch::async, [&] { return uploader.QueryStatus(stop); });
    if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the endless answer is still being read";
        stop = true;
    }
    ReportUploader::Reply reply = running.get();
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(reply.oversized);
    EXPECT_EQ(reply.body.size(), kMaxAnswer);
    EXPECT_EQ(reply.body.substr(0, 6), "OKOKOK");
    Outcome o;
    EXPECT_FALSE(ReplyGoesOn(reply, "Failed: %s", &o));
    EXPECT_EQ(o.message, "Failed: The error reporting server returned an invalid response.");
}

// Cancel ends a request the server keeps waiting, long before any deadline.
TEST_F(Upload, CancelEndsASilentRequest) {
    for (const char* path : {"/silent/ok", "/drip/ok"}) {
        auto url = ParseReportUrl(Url(path));
        ReportUploader uploader(*url, Fields()); // the default deadlines: a minute
        std::atomic<bool> stop{false};
        UploadCallbacks callbacks;
        auto running = std::async(std::launch::async, [&] { return uploader.Run(callbacks, stop); });
        WaitForRequests(1);
        stop = true;
        ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready) << path;
        EXPECT_EQ(running.get().kind, Outcome::Cancelled) << path;
        ClearRequests();
    }
}

// The overall limit of an unattended run ends even a sequence whose single
// requests keep within theirs, the cabinet's building included.
TEST_F(Upload, OverallLimitEndsTheSequence) {
    Result slow = [&] {
        Result run;
        auto url = ParseReportUrl(Url("/drip/ok"));
        ReportUploader uploader(*url, Fields());
        std::atomic<bool> stop{false};
        run.outcome = uploader.Run({}, stop, 1.5);
        return run;
    }();
    EXPECT_EQ(slow.outcome.message,
              "Failed to check issue status: Error Reporting stopped after 1.5 seconds.");

    auto url = ParseReportUrl(Url("/ok/ok"));
    ReportUploader uploader(*url, Fields());
    std::atomic<bool> stop{false};
    UploadCallbacks callbacks;
    bool sawStop = false;
    callbacks.buildCabinet = [&](const auto&, const std::atomic<bool>& halt, std::string*,
                                 std::string* error) {
        // A builder that only ends when told to.
        while (!halt.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sawStop = true;
        *error = "cancelled";
        return false;
    };
    Outcome o = uploader.Run(callbacks, stop, 1);
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(o.kind, Outcome::Failed);
    EXPECT_EQ(o.message, "Failed to prepare errror report: Error Reporting stopped after 1 second.");
}

TEST(Address, OnlyWebLinksAreOpened) {
    for (const char* good :
         {"http://reports.example/kb/42", "HTTPS://reports.example", "https://h:8443/a?b=c#d"})
        EXPECT_TRUE(IsWebLink(good)) << good;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "x-korvell:run",
                            "mailto:a@b.example", "smb://host/share", "reports.example/kb", "http:///nohost",
                            "http://a b/", "http://host/\npath", "", "ftp://host/x"})
        EXPECT_FALSE(IsWebLink(bad)) << bad;
}
