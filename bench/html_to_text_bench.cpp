// Figures of html_to_text (Gumbo, with its guards) against libxml2's HTML
// parser doing the same job (GBK in, parse, walk the text, GBK out):
//  1. a 300 KB text-heavy page and a 300 KB script-heavy page, wall and CPU
//     time (CPU counts the child processes' too, ended or running), target:
//     no slower than libxml2; beside them Gumbo's parse alone, the least
//     html_to_text can cost;
//  2. a text-heavy page of 100 KB against 1 MB, target: time grows linearly;
//  3. any pages named on the command line (UTF-8 files), against libxml2.
//
//   html_to_text_bench [page.html ...]
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/html_to_text.h"
#include "text/charset.h"

namespace {

using namespace beanpod;

struct Cost {
    double wall_ms;
    double cpu_ms;
};

double ms(const timespec& t) { return t.tv_sec * 1e3 + t.tv_nsec / 1e6; }
double ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

// CPU time of the child processes still running (html_to_text keeps one to
// parse large pages), as listed by each of this process's threads.
double live_children_cpu_ms() {
    double sum = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            clockid_t clock{};
            timespec used{};
            if (clock_getcpuclockid(child, &clock) == 0 && clock_gettime(clock, &used) == 0)
                sum += ms(used);
        }
    }
    return sum;
}

// This process's CPU time and its children's, ended or running.
double cpu_ms_now() {
    timespec self{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
    rusage ended{};
    getrusage(RUSAGE_CHILDREN, &ended);
    return ms(self) + ms(ended.ru_utime) + ms(ended.ru_stime) + live_children_cpu_ms();
}

// Median of `rounds` runs, wall and CPU each.
template <typename F>
Cost measure(int rounds, F work) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
        const double cpu_start = cpu_ms_now();
        const auto start = std::chrono::steady_clock::now();
        work();
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        cpu.push_back(cpu_ms_now() - cpu_start);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

bool skipped(const xmlNode* node) {
    for (const char* name : {"script", "style", "head", "title", "noscript", "template"})
        if (xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name))) return true;
    return false;
}

// The libxml2 contender: the text of the tree, without script and style.
Text libxml2_text(std::string_view gbk) {
    const std::string utf8 = text::gbk_to_utf8(gbk);
    htmlDocPtr doc = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET | HTML_PARSE_COMPACT);
    std::string out;
    const xmlNode* root = reinterpret_cast<const xmlNode*>(doc);
    const xmlNode* node = root;
    while (node) {
        const bool descend = node == root || (node->type == XML_ELEMENT_NODE && !skipped(node));
        if (node->type == XML_TEXT_NODE && node->content)
            out += reinterpret_cast<const char*>(node->content);
        if (descend && node->children) {
            node = node->children;
            continue;
        }
        while (node != root && !node->next) node = node->parent;
        if (node == root) break;
        node = node->next;
    }
    xmlFreeDoc(doc);
    return text::utf8_to_gbk(out);
}

std::string paragraph(int n) {
    return "<p>京东店铺签到活动说明第" + std::to_string(n) +
           "条：每日签到可获得京豆奖励，连续签到七天额外赠送 <a href=\"/rule-" + std::to_string(n) +
           ".html\">活动规则</a>，奖励以页面提示为准。Daily sign-in gives beans; "
           "see the <em>rules</em> &amp; terms.</p>\n";
}

// An article: headings, paragraphs, lists, a table; little script.
std::string text_heavy_page(std::size_t bytes) {
    std::string page = "<html><head><title>签到说明</title></head><body><div class=\"main\">\n";
    for (int n = 0; page.size() < bytes; ++n) {
        if (n % 20 == 0) page += "<h2>第" + std::to_string(n / 20 + 1) + "部分</h2>\n";
        page += paragraph(n);
        if (n % 10 == 0)
            page +=
                "<ul><li>京豆</li><li>优惠券</li><li>积分</li></ul><table><tr><td>日期</td>"
                "<td>奖励</td></tr></table>\n";
    }
    return page + "</div></body></html>";
}

// A shop page as served: some markup between large scripts of inline data.
std::string script_heavy_page(std::size_t bytes) {
    std::string page = "<html><head><script>var config = {\"shop\": 1000, \"list\": [";
    for (int n = 0; page.size() < bytes / 2; ++n)
        page += "{\"id\": " + std::to_string(n) + ", \"name\": \"商品<b>" + std::to_string(n) +
                "</b>\", \"html\": \"<div class='x'>&nbsp;</div>\"},";
    page += "0]};</script></head><body><div class=\"big\"><p>签到成功</p></div>\n";
    for (int n = 0; page.size() < bytes; ++n) {
        page += "<script>window.__data" + std::to_string(n) +
                " = {\"a\": \"if (x < 3 && y > 2) { document.write('<p>') }\"};</script>";
        if (n % 8 == 0) page += paragraph(n);
    }
    return page + "</body></html>";
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// The parser's own work, the least html_to_text can cost: Gumbo on the UTF-8
// page, its tree freed, nothing converted or walked.
Cost gumbo_parse_alone(const Text& page) {
    const std::string utf8 = text::gbk_to_utf8(page);
    return measure(11, [&] {
        GumboOptions options = kGumboDefaultOptions;
        options.fragment_context = GUMBO_TAG_BODY;
        options.max_errors = 0;
        gumbo_destroy_output(&options,
                             gumbo_parse_with_options(&options, utf8.data(), utf8.size()));
    });
}

void versus(const char* what, const Text& page) {
    Text chosen_text, contender_text;
    const Cost chosen = measure(11, [&] { chosen_text = html::html_to_text(page); });
    const Cost contender = measure(11, [&] { contender_text = libxml2_text(page); });
    const Cost parse = gumbo_parse_alone(page);
    const double wall_ratio = chosen.wall_ms / contender.wall_ms;
    const double cpu_ratio = chosen.cpu_ms / contender.cpu_ms;
    std::printf(
        "%-20s %4zu KB  html_to_text %7.2f ms wall %7.2f ms CPU | libxml2 %7.2f ms wall "
        "%7.2f ms CPU | ratio wall %.2f (%s), CPU %.2f (%s), target <= 1.00 | Gumbo's parse "
        "alone %.2f ms CPU, ratio %.2f | text %zu / %zu bytes\n",
        what, page.size() / 1024, chosen.wall_ms, chosen.cpu_ms, contender.wall_ms,
        contender.cpu_ms, wall_ratio, verdict(wall_ratio <= 1.0), cpu_ratio,
        verdict(cpu_ratio <= 1.0), parse.cpu_ms, parse.cpu_ms / contender.cpu_ms,
        chosen_text.size(), contender_text.size());
}

}  // namespace

int main(int argc, char** argv) {
    xmlInitParser();
    const std::size_t kPage = 300 * 1024;
    versus("text-heavy page", text::utf8_to_gbk(text_heavy_page(kPage)));
    versus("script-heavy page", text::utf8_to_gbk(script_heavy_page(kPage)));

    const Text small = text::utf8_to_gbk(text_heavy_page(100 * 1024));
    const Text large = text::utf8_to_gbk(text_heavy_page(1024 * 1024));
    const Cost at_small = measure(11, [&] { html::html_to_text(small); });
    const Cost at_large = measure(5, [&] { html::html_to_text(large); });
    const double wall_growth = at_large.wall_ms / at_small.wall_ms;
    const double cpu_growth = at_large.cpu_ms / at_small.cpu_ms;
    const double size_growth =
        static_cast<double>(large.size()) / static_cast<double>(small.size());
    const double bound = 1.5 * size_growth;
    std::printf(
        "linear growth: %zu KB %.2f ms wall %.2f ms CPU, %zu KB %.2f ms wall %.2f ms CPU: "
        "for size x%.1f time x%.1f wall (%s), x%.1f CPU (%s), target <= x%.1f\n",
        small.size() / 1024, at_small.wall_ms, at_small.cpu_ms, large.size() / 1024,
        at_large.wall_ms, at_large.cpu_ms, size_growth, wall_growth, verdict(wall_growth <= bound),
        cpu_growth, verdict(cpu_growth <= bound), bound);

    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        versus(argv[i], text::utf8_to_gbk(bytes.str()));
    }
    xmlCleanupParser();
    return 0;
}
