#include "html/html_to_text.h"

#include <fcntl.h>
#include <gumbo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "text/charset.h"
#include "text/text.h"

namespace beanpod::html {
namespace {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_block(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_DIR:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_P:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_LEGEND:
            return true;
        default:
            return false;
    }
}

// Elements that render nothing of their content.
bool renders_nothing(const GumboElement& element) {
    switch (element.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_META:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_AUDIO:
        case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
            return true;
        default:
            return gumbo_get_attribute(&element.attributes, "hidden") != nullptr;
    }
}

bool is_preformatted(GumboTag tag) {
    return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_PLAINTEXT ||
           tag == GUMBO_TAG_XMP;
}

bool is_cell(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT &&
           (node->v.element.tag == GUMBO_TAG_TD || node->v.element.tag == GUMBO_TAG_TH);
}

// Memory for one parse. The parser makes and frees a great many small blocks
// (nodes, attributes, growing text buffers): they are cut from large chunks,
// a freed one is reused for the next block of its size, and all of them go at
// once when the arena does, without a walk over the tree.
class ParseArena {
public:
    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() {
        // The thread's next parse reuses the chunks (warm in the cache), up to
        // a bound; a huge page's go back to the system.
        std::vector<void*>& spare = spare_chunks();
        for (void* chunk : chunks_) {
            if (spare.size() < spare_limit()) {
                spare.push_back(chunk);
            } else {
                std::free(chunk);
            }
        }
        while (large_) {
            Large* next = large_->next;
            std::free(large_);
            large_ = next;
        }
    }

    // How many chunks this thread keeps for its next parse.
    static void keep_warm(std::size_t chunks) { spare_limit() = chunks; }

    void use_for(GumboOptions& options) {
        options.allocator = &ParseArena::allocate;
        options.deallocator = &ParseArena::deallocate;
        options.userdata = this;
    }

private:
    static constexpr std::size_t kUnit = 16;     // alignment and size step
    static constexpr std::size_t kClasses = 32;  // small blocks: up to 512 bytes
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    static std::size_t& spare_limit() {
        thread_local std::size_t limit = 64;
        return limit;
    }

    static std::vector<void*>& spare_chunks() {
        struct Spare {
            std::vector<void*> chunks;
            ~Spare() {
                for (void* chunk : chunks) std::free(chunk);
            }
        };
        thread_local Spare spare;
        return spare.chunks;
    }
    static void* take_spare() {
        std::vector<void*>& spare = spare_chunks();
        if (spare.empty()) return nullptr;
        void* chunk = spare.back();
        spare.pop_back();
        return chunk;
    }

    // Every block is preceded by kUnit bytes whose first word is its size
    // class (0 for a large block).
    struct Large {
        Large* prev;
        Large* next;
        std::size_t size_class;  // 0
        std::size_t unused;
    };
    static_assert(sizeof(Large) % kUnit == 0);

    static void* allocate(void* userdata, std::size_t size) {
        auto* arena = static_cast<ParseArena*>(userdata);
        const std::size_t size_class = size == 0 ? 1 : (size + kUnit - 1) / kUnit;
        return size_class <= kClasses ? arena->small(size_class) : arena->large(size);
    }

    static void deallocate(void* userdata, void* ptr) {
        if (!ptr) return;
        auto* arena = static_cast<ParseArena*>(userdata);
        auto* bytes = static_cast<unsigned char*>(ptr);
        std::size_t size_class;
        std::memcpy(&size_class, bytes - kUnit, sizeof size_class);
        if (size_class == 0) {
            auto* block = reinterpret_cast<Large*>(bytes - sizeof(Large));
            (block->prev ? block->prev->next : arena->large_) = block->next;
            if (block->next) block->next->prev = block->prev;
            std::free(block);
            return;
        }
        void* head = arena->free_[size_class - 1];
        std::memcpy(ptr, &head, sizeof head);
        arena->free_[size_class - 1] = ptr;
    }

    void* small(std::size_t size_class) {
        if (void* reused = free_[size_class - 1]) {
            std::memcpy(&free_[size_class - 1], reused, sizeof reused);
            return reused;
        }
        const std::size_t bytes = kUnit + size_class * kUnit;
        if (left_ < bytes) {
            void* chunk = take_spare();
            if (!chunk) chunk = std::aligned_alloc(kUnit, kChunkBytes);
            if (!chunk) return nullptr;
            chunks_.push_back(chunk);
            next_ = static_cast<unsigned char*>(chunk);
            left_ = kChunkBytes;
        }
        unsigned char* block = next_;
        next_ += bytes;
        left_ -= bytes;
        std::memcpy(block, &size_class, sizeof size_class);
        return block + kUnit;
    }

    void* large(std::size_t size) {
        if (size > SIZE_MAX - sizeof(Large)) return nullptr;
        auto* block = static_cast<Large*>(std::malloc(sizeof(Large) + size));
        if (!block) return nullptr;
        *block = {nullptr, large_, 0, 0};
        if (large_) large_->prev = block;
        large_ = block;
        return block + 1;
    }

    std::vector<void*> chunks_;
    unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
    void* free_[kClasses] = {};
    Large* large_ = nullptr;
};

class Renderer {
public:
    void required_break() {
        pending_breaks_ = true;
        pending_space_ = false;
        pending_tab_ = false;
    }
    void forced_break() {
        flush_break();
        out_ += "\r\n";
        pending_space_ = false;
        pending_tab_ = false;
    }
    void cell_separator() {
        if (!pending_breaks_) pending_tab_ = true;
    }

    void text(std::string_view text, bool preformatted) {
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (preformatted) {
                if (c == '\n') {
                    forced_break();
                    ++i;
                    continue;
                }
                if (c == '\r') {
                    ++i;
                    continue;
                }
            } else if (is_html_space(c)) {
                pending_space_ = true;
                ++i;
                continue;
            }
            // A run of visible characters (white space kept in <pre>).
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '\n' &&
                   (preformatted ? text[end] != '\r' : !is_html_space(text[end])))
                ++end;
            visible(text.substr(i, end - i));
            i = end;
        }
    }

    std::string take() { return std::move(out_); }

private:
    void flush_break() {
        if (pending_breaks_ && !out_.empty()) out_ += "\r\n";
        pending_breaks_ = false;
    }
    bool at_line_start() const { return out_.empty() || out_.back() == '\n'; }

    void visible(std::string_view run) {
        if (pending_breaks_) {
            flush_break();
        } else if (pending_tab_) {
            out_ += '\t';
        } else if (pending_space_ && !at_line_start()) {
            out_ += ' ';
        }
        pending_space_ = false;
        pending_tab_ = false;
        // A no-break space (U+00A0) is a space that does not collapse; code
        // page 936 has no such character.
        std::size_t from = 0;
        for (std::size_t at = run.find("\xC2\xA0"); at != std::string_view::npos;
             at = run.find("\xC2\xA0", from)) {
            out_.append(run.substr(from, at - from));
            out_ += ' ';
            from = at + 2;
        }
        out_.append(run.substr(from));
    }

    std::string out_;
    bool pending_breaks_ = false;
    bool pending_space_ = false;
    bool pending_tab_ = false;
};

// Walks the tree without recursion.
void render(const GumboNode* root, Renderer& renderer) {
    struct Frame {
        const GumboNode* node;
        unsigned int next_child;
    };
    std::vector<Frame> stack;
    int preformatted = 0;
    auto enter = [&](const GumboNode* node) {
        // What the parser makes of an <isindex> (a form with a prompt of its
        // own wording); a browser of today shows nothing of it.
        if (node->parse_flags & GUMBO_INSERTION_FROM_ISINDEX) return;
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                renderer.text(node->v.text.text, preformatted > 0);
                return;
            case GUMBO_NODE_COMMENT:
                return;
            case GUMBO_NODE_DOCUMENT:
                stack.push_back({node, 0});
                return;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                break;
        }
        const GumboElement& element = node->v.element;
        if (renders_nothing(element)) return;
        if (element.tag == GUMBO_TAG_BR) {
            renderer.forced_break();
            return;
        }
        if (is_cell(node) && node->parent && node->index_within_parent > 0) {
            const GumboVector& siblings = node->parent->v.element.children;
            for (unsigned int k = 0; k < node->index_within_parent; ++k)
                if (is_cell(static_cast<const GumboNode*>(siblings.data[k]))) {
                    renderer.cell_separator();
                    break;
                }
        }
        if (is_block(element.tag)) renderer.required_break();
        if (is_preformatted(element.tag)) ++preformatted;
        stack.push_back({node, 0});
    };
    auto leave = [&](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
        if (is_block(node->v.element.tag)) renderer.required_break();
        if (is_preformatted(node->v.element.tag)) --preformatted;
    };

    enter(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector& children = frame.node->type == GUMBO_NODE_DOCUMENT
                                          ? frame.node->v.document.children
                                          : frame.node->v.element.children;
        if (frame.next_child < children.length) {
            const auto* child = static_cast<const GumboNode*>(children.data[frame.next_child++]);
            enter(child);
        } else {
            const GumboNode* done = frame.node;
            stack.pop_back();
            leave(done);
        }
    }
}

// The rendered text of UTF-8 markup, parsed as given.
std::string render_markup(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    // Parsed as the content of a body element, as an assignment to its
    // innerHTML would parse it.
    options.fragment_context = GUMBO_TAG_BODY;
    // Parse errors are not read; recording each one costs allocations.
    options.max_errors = 0;
    ParseArena arena;  // frees the whole output when it goes
    arena.use_for(options);
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    if (!output) return {};
    Renderer renderer;
    render(output->root, renderer);
    return renderer.take();
}

bool contains_ignoring_case(std::string_view text, std::string_view lower) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (text.size() - at < lower.size()) return false;
        bool same = true;
        for (std::size_t k = 0; k < lower.size() && same; ++k)
            same = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + k]))) ==
                   lower[k];
        if (same) return true;
    }
    return false;
}

// Whether the parser can be trusted with this markup in our own process.
// The parser stops the process with an assertion on some markup that mixes
// SVG or MathML content with a closing body or html tag, and its time grows
// with the product of the text and the depth of the open elements: within
// these bounds that is a few milliseconds at worst.
bool safe_in_process(std::string_view html) {
    constexpr std::size_t kMaxBytes = 64 * 1024;
    constexpr std::size_t kMaxTags = 2000;
    if (html.size() > kMaxBytes) return false;
    std::size_t tags = 0;
    for (char c : html)
        if (c == '<' && ++tags > kMaxTags) return false;
    return !contains_ignoring_case(html, "<svg") && !contains_ignoring_case(html, "<math");
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool receive_all(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// A message on the socket: its length, then its bytes.
bool send_message(int fd, std::string_view bytes) {
    const std::uint64_t length = bytes.size();
    return send_all(fd, std::string_view(reinterpret_cast<const char*>(&length), sizeof length)) &&
           send_all(fd, bytes);
}

std::optional<std::string> receive_message(int fd, std::uint64_t max_length) {
    std::uint64_t length = 0;
    if (!receive_all(fd, reinterpret_cast<char*>(&length), sizeof length) || length > max_length)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (!receive_all(fd, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

// More text than a fragment within the cap renders to: a byte grows at most
// threefold (an invalid UTF-8 byte becomes U+FFFD).
constexpr std::uint64_t kMaxTextBytes = 4 * kMaxFragmentBytes;

// The guard process parses the large pages: their chunks stay, up to 32 MB.
constexpr std::size_t kGuardSpareChunks = 512;

// The guard process's life: markup in, its text out, until the socket
// closes. It shares nothing with its parent but the socket, so that an abort
// or a run out of CPU time ends it alone; nothing it meets may unwind into
// the parent's code that it was forked from.
[[noreturn]] void serve(int socket) noexcept {
    // Terminal signals go to the parent, which stops its run in its own time.
    ::setpgid(0, 0);
    // The parent's standard streams and files are not ours to hold open (a
    // reader waiting for the end of its output would wait for us too), and an
    // assertion's message is the parser's, not ours to show.
    // The socket first goes out of the way of the standard streams' numbers.
    const int moved = ::fcntl(socket, F_DUPFD, 10);
    if (moved < 0) ::_exit(1);
    const int null_device = ::open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2; ++standard)
        if (null_device >= 0) ::dup2(null_device, standard);
    constexpr int kSocket = 3;
    if (::dup2(moved, kSocket) < 0) ::_exit(1);
    if (::close_range(kSocket + 1, ~0U, 0) != 0) {
        for (int fd = kSocket + 1; fd < 65536; ++fd) ::close(fd);
    }
    sigset_t fatal;
    ::sigemptyset(&fatal);
    for (int signal_number : {SIGABRT, SIGSEGV, SIGBUS, SIGXCPU, SIGPIPE, SIGTERM}) {
        ::signal(signal_number, SIG_DFL);
        ::sigaddset(&fatal, signal_number);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ParseArena::keep_warm(kGuardSpareChunks);

    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    for (;;) {
        std::optional<std::string> html = receive_message(kSocket, kMaxFragmentBytes);
        if (!html) ::_exit(0);
        // Each piece of markup gets its own CPU time: the limit counts the
        // whole life of the process.
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
        cpu.rlim_cur = std::min<rlim_t>(used + kChildCpuSeconds, cpu.rlim_max);
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (!send_message(kSocket, render_markup(*html))) ::_exit(0);
    }
}

// The parser's helper process for markup it cannot be trusted with here.
// One per thread, started on the first such markup and kept for the next: a
// process started afresh for each page costs many times the parse itself
// (its memory is new to it, page by page), while this one's stays warm. The
// text comes back after its length, so that a process that died half-way
// through is told apart without its exit status; it is then reaped and the
// next page starts a new one.
class GuardProcess {
public:
    GuardProcess() = default;
    GuardProcess(const GuardProcess&) = delete;
    GuardProcess& operator=(const GuardProcess&) = delete;
    ~GuardProcess() { stop(); }

    // The text; nothing when the process did not finish it.
    std::optional<std::string> render(std::string_view html) {
        // One more try when an idle process was found gone (ended from
        // outside); markup it was given is never given twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (child_ < 0 && !start()) return std::nullopt;
            if (!send_message(socket_, html)) {
                stop();
                continue;
            }
            std::optional<std::string> text = receive_message(socket_, kMaxTextBytes);
            if (!text) stop();
            return text;
        }
        return std::nullopt;
    }

private:
    bool start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
        if (child == 0) serve(ends[1]);
        ::close(ends[1]);
        socket_ = ends[0];
        child_ = child;
        return true;
    }

    void stop() {
        if (child_ < 0) return;
        ::close(socket_);
        ::kill(child_, SIGKILL);
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        socket_ = -1;
        child_ = -1;
    }

    int socket_ = -1;
    pid_t child_ = -1;
};

std::optional<std::string> render_guarded(std::string_view html) {
    thread_local GuardProcess guard;
    return guard.render(html);
}

// The first `limit` bytes of GBK text at most, cut between two characters.
std::string_view gbk_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + text::gbk_char_length(text, end);
        if (next > limit) break;
        end = next;
    }
    return text.substr(0, end);
}

// White space as the line tidying counts it: the ASCII spaces, vertical tab
// included.
bool is_tidy_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Blank lines: from a line feed, the white space after it up to the last
// carriage return of that run goes, so that one "\r\n" remains between two
// lines of text. One pass, in place.
void drop_blank_lines(Text& text) {
    const std::size_t size = text.size();
    std::size_t kept = 0;
    std::size_t at = 0;
    auto keep = [&](std::size_t from, std::size_t to) {
        if (kept != from) std::memmove(text.data() + kept, text.data() + from, to - from);
        kept += to - from;
    };
    while (at < size) {
        const std::size_t feed = text.find('\n', at);
        if (feed == Text::npos) {
            keep(at, size);
            break;
        }
        keep(at, feed);
        std::size_t run_end = feed + 1;
        std::size_t last_return = Text::npos;
        for (; run_end < size && is_tidy_space(text[run_end]); ++run_end)
            if (text[run_end] == '\r') last_return = run_end;
        keep(last_return == Text::npos ? feed : last_return + 1, run_end);
        at = run_end;
    }
    text.resize(kept);
}

}  // namespace

std::string rendered_text_utf8(std::string_view fragment_utf8) {
    const std::string_view html = fragment_utf8.substr(0, kMaxFragmentBytes);
    if (safe_in_process(html)) return render_markup(html);
    return render_guarded(html).value_or(std::string());
}

Text html_to_text(std::string_view fragment) {
    fragment = gbk_prefix(text::until_nul(fragment), kMaxFragmentBytes);
    Text result = text::utf8_to_gbk(rendered_text_utf8(text::gbk_to_utf8(fragment)));

    if (result.starts_with("\r\n")) result.erase(0, 2);
    if (result.ends_with("\r\n")) result.erase(result.size() - 2);

    drop_blank_lines(result);
    return result;
}

}  // namespace beanpod::html
