// The JdSim contract that protocol classes and tests build on, checked with
// httplib's own client so that a fault here is not hidden by our transport.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "jdsim.h"

namespace jdsim {
namespace {

// httplib's own time-outs (5 s to read) are shorter than a loaded machine or
// a sanitizer build may need: a client here waits as long as a test may run.
template <typename Client>
Client& patient(Client& c) {
    c.set_connection_timeout(std::chrono::seconds(60));
    c.set_read_timeout(std::chrono::seconds(60));
    c.set_write_timeout(std::chrono::seconds(60));
    return c;
}

httplib::Client client(const JdSim& sim) {
    httplib::Client c("127.0.0.1", sim.http_port());
    patient(c);
    return c;
}

TEST(JdSim, RecordsRequestsOnBothPorts) {
    JdSim sim;
    sim.route("POST", "/form", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("done", "text/plain");
    });
    auto plain =
        client(sim).Post("/form?q=%E4%BD%A0&x=1", {{"Cookie", "a=1; pt_key=k%3D"}, {"X-Odd", "v"}},
                         "name=a+b&v=%41%42", "application/x-www-form-urlencoded");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "done");

    httplib::SSLClient secure("127.0.0.1", sim.https_port());
    patient(secure);
    secure.set_ca_cert_path(sim.ca_file().c_str());
    secure.enable_server_certificate_verification(true);
    auto tls = secure.Get("/nowhere");
    ASSERT_TRUE(tls) << httplib::to_string(tls.error());
    EXPECT_EQ(tls->status, 404);

    auto all = sim.requests();
    ASSERT_EQ(all.size(), 2u);
    const RecordedRequest& r = all[0];
    EXPECT_EQ(r.scheme, "http");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/form?q=%E4%BD%A0&x=1");
    EXPECT_EQ(r.path, "/form");
    EXPECT_EQ(r.query("q"), "\xE4\xBD\xA0");
    EXPECT_EQ(r.query("missing"), "");
    EXPECT_EQ(r.cookie("pt_key"), "k=");  // httplib decodes header values
    EXPECT_EQ(r.cookie("a"), "1");
    EXPECT_EQ(r.form("name"), "a b");
    EXPECT_EQ(r.form("v"), "AB");
    EXPECT_EQ(r.header("x-odd"), "v");
    EXPECT_TRUE(r.has_header("X-ODD"));
    EXPECT_FALSE(r.has_header("REMOTE_ADDR"));
    EXPECT_EQ(all[1].scheme, "https");
    EXPECT_EQ(sim.requests_to("/form").size(), 1u);
    EXPECT_EQ(sim.last_request_to("/nowhere")->method, "GET");
    sim.clear_requests();
    EXPECT_TRUE(sim.requests().empty());
}

TEST(JdSim, ScriptsQueueAndRunOut) {
    JdSim sim;
    sim.route("", "/s", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("route " + req.method, "text/plain");
    });
    sim.script("GET", "/s",
               {.status = 302,
                .headers = {{"Location", "/x"}, {"set-cookie", "a=1"}, {"Set-Cookie", "b=2"}},
                .times = 1});
    sim.script("GET", "/s", {.status = 200, .body = "second", .times = 1});
    auto c = client(sim);
    auto first = c.Get("/s");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 302);
    EXPECT_EQ(first->get_header_value_count("Set-Cookie"), 2u);
    EXPECT_EQ(c.Get("/s")->body, "second");
    EXPECT_EQ(c.Get("/s")->body, "route GET");
    EXPECT_EQ(c.Delete("/s")->body, "route DELETE");
    sim.script("", "/s", {.body = "any"});
    EXPECT_EQ(c.Put("/s", "", "text/plain")->body, "any");
    sim.clear_scripts();
    EXPECT_EQ(c.Get("/s")->body, "route GET");
}

TEST(JdSim, GateHoldsRequestsUntilOpenedOrTheServerEnds) {
    auto sim = std::make_unique<JdSim>();
    sim->route("GET", "/g", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    auto gate = std::make_shared<ReplyGate>(1);
    sim->hold("/g", gate);
    auto first = client(*sim).Get("/g");
    ASSERT_TRUE(first) << "the first request is let through";
    EXPECT_EQ(first->body, "ok");

    // Under a lock: the reply reaches the caller through a socket, which the
    // thread sanitizer does not take as ordering the two threads.
    std::mutex held_mutex;
    std::string held_body;
    const auto body_so_far = [&] {
        std::lock_guard lock(held_mutex);
        return held_body;
    };
    std::thread held([&] {
        if (auto reply = client(*sim).Get("/g")) {
            std::lock_guard lock(held_mutex);
            held_body = reply->body;
        }
    });
    ASSERT_TRUE(gate->wait_for_waiting());
    EXPECT_EQ(gate->waiting(), 1);
    EXPECT_EQ(body_so_far(), "");
    gate->open();
    held.join();
    EXPECT_EQ(held_body, "ok");
    EXPECT_EQ(gate->waiting(), 0);

    // A gate never opened does not hold up the server's end.
    auto closed = std::make_shared<ReplyGate>();
    sim->hold("/h", closed);
    std::thread caller([port = sim->http_port()] {
        httplib::Client c("127.0.0.1", port);
        c.Get("/h");
    });
    ASSERT_TRUE(closed->wait_for_waiting());
    sim.reset();
    caller.join();
}

TEST(JdSim, DelayedReplyIsCutShortByShutdown) {
    auto sim = std::make_unique<JdSim>();
    sim->script("GET", "/slow", {.body = "late", .delay = std::chrono::milliseconds(200)});
    auto reply = client(*sim).Get("/slow");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "late");

    // A reply scripted to wait for minutes must not hold up the server's end.
    sim->script("GET", "/stuck", {.body = "never", .delay = std::chrono::minutes(10)});
    std::thread caller([port = sim->http_port()] {
        httplib::Client c("127.0.0.1", port);
        c.Get("/stuck");
    });
    while (sim->requests_to("/stuck").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sim.reset();
    caller.join();
}

// A demo's server comes back on its ports with its certificate, so a client
// that trusts the first one's CA file goes on talking to the second.
TEST(JdSim, KeptFolderAndPortsOutliveARestart) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("jdsim-kept-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    JdSimOptions options{.certificate_folder = folder.string()};
    std::string ca_file;
    {
        JdSim first(options);
        options.http_port = first.http_port();
        options.https_port = first.https_port();
        ca_file = first.ca_file();
        EXPECT_THROW(JdSim{options}, std::runtime_error) << "the ports are taken";
    }
    JdSim second(options);
    EXPECT_EQ(second.https_port(), options.https_port);
    EXPECT_EQ(second.ca_file(), ca_file);
    httplib::SSLClient secure("127.0.0.1", options.https_port);
    secure.set_ca_cert_path(ca_file.c_str());
    secure.enable_server_certificate_verification(true);
    auto reply = secure.Get("/nowhere");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(std::filesystem::status(folder / "key.pem").permissions() &
                  std::filesystem::perms::group_read,
              std::filesystem::perms::none);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace jdsim
