// Starts a JdSim with a demo account, a few shops and the maker's service,
// and keeps it running until SIGINT or SIGTERM; prints its ports and CA file
// so a demo can point at it.
//
//   jdsim_server [--config PATH [--logged-in]] [--keep DIR] [--captcha]
//
// With --config it points the settings file PATH at itself and writes three
// files beside it: shop_list.json (the demo shops, taken in place of the
// packaged list), shop_links.txt (links to them, for the file import) and
// signin_links.txt (links to the demo sign-in pages).
// With --logged-in the file also gets the cookies of an open session, so
// beanpod starts logged in. The cookies are sealed with the user's key in
// $XDG_DATA_HOME, so beanpod must run with the same XDG_DATA_HOME.
//
// With --keep DIR the server keeps its ports, its certificate and its state
// (the open login sessions, the packages drawn) in DIR and takes them up
// again at the next start, so a restart leaves a logged-in window logged in
// and links written before still valid.
// The demo account's password login asks for a captcha after three wrong
// passwords in a row, as JD does; with --captcha it asks from the first try.
#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "jdsim.h"
#include "login_service.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "qr_service.h"
#include "settings/settings.h"
#include "shop_gift_service.h"
#include "shop_signin_service.h"
#include "trial_service.h"

namespace {

// The demo account: the password has no space, as the login panel removes
// every space before it sends one.
jdsim::JdAccount demo_account() {
    jdsim::JdAccount account;
    account.login_name = "demo";
    account.password = "demo1234";
    account.nick_name = "豆荚用户";
    account.real_name = "demo";
    account.beans = "1234";
    return account;
}

// One shop of the demo range. Prize type 4 is beans, 6 points, 0 and 1 coupons.
struct DemoShop {
    std::string id;
    std::vector<jdsim::SimGift> gifts;  // empty: the shop has no package
    std::string prize;                  // UTF-8, as the client will show it
    bool drawn_before = false;          // the account drew it before the demo
    bool draw_fails = false;            // the package is gone when drawn
};

std::vector<DemoShop> demo_shops() {
    using G = jdsim::SimGift;
    return {
        {"1000001", {G{"4", "0", "5"}}, "京豆【5】", false, false},
        {"1000002", {}, "", false, false},
        {"1000003",
         {G{"4", "0", "10"}, G{"1", "100", "5"}},
         "京豆【10】东券【100-5】",
         false,
         false},
        {"1000004", {G{"6", "0", "20"}}, "积分【20】", false, false},
        {"1000005", {}, "", false, false},
        {"1000006", {G{"4", "0", "3"}}, "京豆【3】", false, true},
        {"1000007",
         {G{"1", "200", "10"}, G{"4", "0", "8"}},
         "东券【200-10】京豆【8】",
         false,
         false},
        {"1000008", {}, "", false, false},
        {"1000009", {G{"0", "50", "5"}}, "京券【50-5】", false, false},
        {"1000010", {G{"4", "0", "2"}}, "京豆【2】", false, false},
        {"1000011", {G{"4", "0", "6"}}, "京豆【6】", true, false},
        {"1000012", {}, "", false, false},
    };
}

void add_shops(jdsim::ShopGiftService& gifts, const jdsim::JdAccount& account) {
    int activity = 5000001;
    for (const DemoShop& shop : demo_shops()) {
        if (shop.gifts.empty()) {
            gifts.add_shop_without_package(shop.id);
            continue;
        }
        gifts.add_shop(shop.id, {shop.gifts, std::to_string(activity++), "demo" + shop.id});
        // The gift service tells accounts by the "pin" cookie: the login name.
        if (shop.drawn_before) gifts.mark_drawn(account.login_name, shop.id);
        if (shop.draw_fails) {
            gifts.set_draw_outcome(account.login_name, shop.id, jdsim::DrawOutcome::Failure);
        }
    }
}

// The demo's trial centre: free trials over three catalogue pages in several
// categories, a few flash and 30-day trials, prices on both sides of a
// typical range, one product without a price and one trial that has ended.
void add_trials(jdsim::TrialService& trials) {
    const char* const names[] = {
        "豆荚试用装 洗衣液 2kg", "豆荚 保温杯 500ml",   "豆荚 蓝牙耳机 Pro",
        "豆荚 空气炸锅 4.5L",    "豆荚 机械键盘 87键",  "豆荚 电动牙刷",
        "豆荚 儿童积木 300块",   "豆荚 有机大米 5kg",   "豆荚 护手霜 三支装",
        "豆荚 运动背包 25L",     "豆荚 无线鼠标",       "豆荚 颈椎按摩仪",
        "豆荚 不粘炒锅 32cm",    "豆荚 坚果礼盒 1.2kg", "豆荚 移动电源 10000mAh",
        "豆荚 智能台灯",         "豆荚 四件套 1.8m",    "豆荚 男士洗面奶",
        "豆荚 绘本套装 10册",    "豆荚 石英手表",       "豆荚 挂耳咖啡 50包",
        "豆荚 加湿器 3L",        "豆荚 手机支架",       "豆荚 登山鞋",
        "豆荚 电热水壶 1.7L",    "豆荚 U盘 64GB",       "豆荚 面膜 20片",
        "豆荚 收纳箱 三件套",    "豆荚 蓝牙音箱",       "豆荚 速干T恤",
    };
    const int categories[] = {737, 652, 670, 1620, 1316, 1315, 1319, 12218, 1713, 5025, 1320, 4938};
    const char* const prices[] = {"39.90",  "89.00",  "299.00", "459.00", "129.00", "199.00",
                                  "79.00",  "65.50",  "45.00",  "149.00", "59.00",  "239.00",
                                  "88.00",  "99.00",  "109.00", "69.00",  "",       "55.00",
                                  "120.00", "399.00", "49.00",  "139.00", "29.90",  "259.00",
                                  "95.00",  "49.90",  "79.90",  "100.00", "169.00", "59.90"};
    for (int i = 0; i < 30; ++i) {
        jdsim::SimTrial trial;
        trial.id = std::to_string(1200001 + i);
        trial.name = names[i];
        trial.sku = std::to_string(100012340 + i * 7);
        trial.vendor = std::to_string(1000001 + i % 12);
        trial.supply = std::to_string(1 + (i * 7) % 20);
        trial.type = i >= 26 ? (i % 2 ? 3 : 5) : 1;
        trial.category = categories[i % 12];
        trial.price = prices[i];
        trial.thumbnail = static_cast<jdsim::ThumbnailFormat>(i % 4);
        trial.apply_fails = i == 9;
        trials.add_trial(std::move(trial));
    }
    trials.set_page_size(10);
}

// The JSON form of the packaged shop list: only shops with a package.
std::string shop_list_json() {
    std::string json = "[";
    for (const DemoShop& shop : demo_shops()) {
        if (shop.gifts.empty()) continue;
        if (json.size() > 1) json += ",";
        json += "\n{\"shopid\":\"" + shop.id + "\",\"prize\":\"" + shop.prize +
                "\",\"dateline\":\"1700000000\"}";
    }
    return json + "\n]\n";
}

// Links to every demo shop's index page. The import takes a link only after
// some other character, so each one follows a caption.
std::string shop_links(const jdsim::JdSim& sim) {
    std::string text;
    for (const DemoShop& shop : demo_shops()) {
        text += "店铺 https://" + sim.https_host() + "/index-" + shop.id + ".html\n";
    }
    return text;
}

// Shops with a sign-in page, one of each kind of result box.
// What the demo's sign-in pages give in beans, for the balance.
const std::map<std::string, long long>& signin_beans() {
    static const std::map<std::string, long long> beans = {{"2000001", 2}, {"2000002", 5},
                                                           {"2000003", 3}, {"2000004", 5},
                                                           {"2000006", 1}, {"2000009", 10}};
    return beans;
}

void add_signin_shops(jdsim::ShopSignInService& pages) {
    using P = jdsim::ShopSignInService;
    pages.add_shop("2000001", P::beans_box(2));
    pages.add_shop("2000002", P::beans_box(5));
    pages.add_shop("2000003", P::entities_box());  // 3 beans
    pages.add_shop("2000004", P::nested_box());    // 5 beans
    pages.add_shop("2000005", P::no_prize_box());
    pages.add_shop("2000006", P::script_box());  // 1 bean
    pages.add_shop("2000007", std::nullopt);
    pages.add_shop("2000008", P::already_signed_box());
    pages.add_shop("2000009", P::beans_box(10));
}

// Links to the sign-in pages, for the sign-in tab's imports.
std::string signin_links(const jdsim::JdSim& sim) {
    std::string text;
    for (int id = 2000001; id <= 2000009; ++id)
        text += "签到 https://" + sim.https_host() + "/shopSign-" + std::to_string(id) + ".html\n";
    return text;
}

// Trial reports for the report search: two pages and a bit of 保温杯, a few others.
std::vector<jdsim::MakerReport> demo_reports() {
    std::vector<jdsim::MakerReport> reports;
    const char* const kinds[] = {"保温杯 500ml", "洗衣液 2kg", "蓝牙耳机", "保温杯 1L 不锈钢"};
    for (int i = 0; i < 48; ++i) {
        jdsim::MakerReport report;
        report.sku_name =
            std::string("豆荚试用装 ") + kinds[i % 4] + " 第" + std::to_string(i + 1) + "期";
        report.created_time = std::to_string(1526285832 + i * 86400);
        report.operator_id = std::to_string(100001 + i);
        report.sku_id = std::to_string(200001 + i);
        reports.push_back(report);
    }
    return reports;
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The cookie text of an open session, as the client keeps it.
std::string session_cookie_text(jdsim::LoginService& login) {
    std::string text;
    for (const std::string& line : login.open_session()) {
        if (!text.empty()) text += "; ";
        text += line.substr(0, line.find(';'));
    }
    return text;
}

bool write_config(const jdsim::JdSim& sim, jdsim::LoginService& login, const std::string& path,
                  bool logged_in) {
    const beanpod::settings::Settings settings(path);
    jdsim::point_settings_at(sim, settings);
    // No maker's site: beanpod opens it in the browser when its window closes,
    // and a demo has no page to show there.
    settings.set_endpoint(beanpod::settings::Role::MAKER_SITE, "");
    if (settings.endpoint(beanpod::settings::Role::JD_PASSPORT) != sim.https_host()) {
        std::cerr << "jdsim_server: cannot write " << path << '\n';
        return false;
    }
    if (logged_in) {
        const std::string cookies = session_cookie_text(login);
        settings.write("cookies", cookies);
        // Written only when the user's data key could be made; never in the clear.
        if (settings.read("cookies") != cookies) {
            std::cerr << "jdsim_server: cannot store the session cookies in " << path << '\n';
            return false;
        }
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const auto list = folder / "shop_list.json";
    const auto links = folder / "shop_links.txt";
    const auto sign_links = folder / "signin_links.txt";
    if (!write_text(list, shop_list_json()) || !write_text(sign_links, signin_links(sim)) ||
        !write_text(links, shop_links(sim))) {
        std::cerr << "jdsim_server: cannot write beside " << path << '\n';
        return false;
    }
    std::cout << "config " << path << '\n'
              << "shop_list " << list.string() << '\n'
              << "signin_links " << sign_links.string() << '\n'
              << "shop_links " << links.string() << '\n';
    return true;
}

// What a kept server takes up again at its next start.
struct KeptState {
    int http_port = 0;
    int https_port = 0;
    std::vector<std::string> sessions;
    std::vector<std::pair<std::string, std::string>> drawn;  // account, shop
};

// One "key value..." line per item; an unknown or broken line is passed over,
// so a damaged file costs only what it no longer holds.
KeptState read_state(const std::filesystem::path& file) {
    KeptState state;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::string a;
        std::string b;
        fields >> key >> a >> b;
        try {
            if (key == "http_port") state.http_port = std::stoi(a);
            if (key == "https_port") state.https_port = std::stoi(a);
        } catch (const std::exception&) {
        }
        if (key == "session" && !a.empty()) state.sessions.push_back(a);
        if (key == "drawn" && !b.empty()) state.drawn.emplace_back(a, b);
    }
    return state;
}

// `earlier`: the packages drawn before this start, which the gift service
// knows but does not list among its draws.
std::string state_text(const jdsim::JdSim& sim, const jdsim::LoginService& login,
                       const jdsim::ShopGiftService& gifts,
                       const std::vector<std::pair<std::string, std::string>>& earlier) {
    std::string text = "http_port " + std::to_string(sim.http_port()) + "\nhttps_port " +
                       std::to_string(sim.https_port()) + "\n";
    for (const std::string& thor : login.open_sessions()) text += "session " + thor + "\n";
    std::set<std::pair<std::string, std::string>> drawn(earlier.begin(), earlier.end());
    for (const jdsim::DrawRecord& draw : gifts.draws()) {
        if (draw.succeeded) drawn.emplace(draw.account, draw.shop_id);
    }
    for (const auto& [account, shop] : drawn) text += "drawn " + account + " " + shop + "\n";
    return text;
}

// Written whole and renamed into place: a server killed mid-write leaves the
// last state, never half of one.
bool write_state(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path part = file.string() + ".part";
    if (!write_text(part, text)) return false;
    std::error_code error;
    std::filesystem::rename(part, file, error);
    return !error;
}

// The demo account's balance: its beans at the start plus what its draws and
// first sign-ins of the day won, so that a run's win shows in the balance as
// it does at JD. `earlier`: the packages drawn before this start.
long long demo_balance(const std::string& name, const jdsim::ShopGiftService& gifts,
                       const jdsim::ShopSignInService& pages,
                       const std::vector<std::pair<std::string, std::string>>& earlier) {
    std::map<std::string, long long> package_beans;
    for (const DemoShop& shop : demo_shops()) {
        for (const jdsim::SimGift& gift : shop.gifts) {
            if (gift.prize_type == "4") package_beans[shop.id] += std::stoll(gift.discount);
        }
    }
    std::set<std::string> drawn;
    for (const auto& [account, shop] : earlier) {
        if (account == name) drawn.insert(shop);
    }
    for (const jdsim::DrawRecord& draw : gifts.draws()) {
        if (draw.succeeded && draw.account == name) drawn.insert(draw.shop_id);
    }
    long long balance = std::stoll(demo_account().beans);
    for (const std::string& shop : drawn) {
        if (const auto it = package_beans.find(shop); it != package_beans.end())
            balance += it->second;
    }
    std::set<std::string> signed_in;
    for (const jdsim::SignInVisit& visit : pages.visits()) {
        if (visit.account == name) signed_in.insert(visit.shop_id);
    }
    for (const std::string& shop : signed_in) {
        if (const auto it = signin_beans().find(shop); it != signin_beans().end())
            balance += it->second;
    }
    return balance;
}

int usage() {
    std::cerr << "usage: jdsim_server [--config PATH [--logged-in]] [--keep DIR] [--captcha]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string config;
    std::string keep;
    bool logged_in = false;
    bool captcha = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            config = argv[++i];
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (arg == "--logged-in") {
            logged_in = true;
        } else if (arg == "--captcha") {
            captcha = true;
        } else {
            return usage();
        }
    }
    if (logged_in && config.empty()) return usage();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any server thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    KeptState kept;
    jdsim::JdSimOptions options;
    std::filesystem::path state_file;
    if (!keep.empty()) {
        std::error_code error;
        std::filesystem::create_directories(keep, error);
        state_file = std::filesystem::path(keep) / "state.txt";
        kept = read_state(state_file);
        options = {kept.http_port, kept.https_port, keep};
    }
    std::unique_ptr<jdsim::JdSim> server;
    try {
        server = std::make_unique<jdsim::JdSim>(options);
    } catch (const std::exception& e) {
        std::cerr << "jdsim_server: " << e.what() << '\n';
        return 1;
    }
    jdsim::JdSim& sim = *server;
    jdsim::LoginService login(sim);
    login.set_account(demo_account());
    login.require_captcha(captcha);
    login.require_captcha_after_wrong_passwords(3);
    login.reopen_sessions(kept.sessions);
    jdsim::QrService qr(sim, login);
    // Each code moves on (scanned, then confirmed) after three polls: a QR
    // login completes by itself within a few seconds.
    qr.auto_advance(3);
    jdsim::ShopGiftService gifts(sim);
    add_shops(gifts, login.account());
    for (const auto& [account, shop] : kept.drawn) gifts.mark_drawn(account, shop);
    jdsim::TrialService trials(sim);
    add_trials(trials);
    jdsim::MakerServiceSim maker(sim);
    // The version this build calls its own, so the version gate lets the window open.
    maker.set_version(BEANPOD_VERSION);
    maker.set_reports(demo_reports(), 20);
    jdsim::ShopSignInService sign_in_pages(sim);
    add_signin_shops(sign_in_pages);
    login.set_balance_source([&, name = login.account().login_name] {
        return std::to_string(demo_balance(name, gifts, sign_in_pages, kept.drawn));
    });

    std::cout << "http_port " << sim.http_port() << '\n'
              << "https_port " << sim.https_port() << '\n'
              << "ca_file " << sim.ca_file() << '\n'
              << "account " << login.account().login_name << ' ' << login.account().password
              << '\n';
    if (!config.empty() && !write_config(sim, login, config, logged_in)) return 1;
    std::cout << std::flush;

    // A kept server writes its state whenever it changed, checked every
    // second, and once more at the end.
    std::string written;
    const auto keep_state = [&] {
        if (state_file.empty()) return;
        const std::string text = state_text(sim, login, gifts, kept.drawn);
        if (text != written && write_state(state_file, text)) written = text;
    };
    const timespec second{1, 0};
    for (;;) {
        keep_state();
        if (sigtimedwait(&signals, nullptr, &second) > 0) break;
    }
    keep_state();
    // The source reads services that go before the server does.
    login.set_balance_source(nullptr);
    return 0;
}
