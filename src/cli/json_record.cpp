/*
 * Builds the `--json` records. new_record makes an object holding the common envelope, the put
 * overloads add one member each, typed by the C++ argument, and counts_object nests a run's counts
 * as numbers. Callers start from new_record, add their own members with put, then hand the object
 * to the output.
 */
#include "json_record.h"

#include <cstdio>
#include <ctime>

namespace beanpod::cli {

// The offset comes from tm_gmtoff in seconds east of UTC: 19800 gives 330 minutes, written
// "+05:30"; -18000 gives "-05:00".
std::string rfc3339_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Room for the 19-character stamp and its terminator.
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is the offset east of UTC, which RFC 3339 writes as +hh:mm.
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(stamp) + zone;
}

// Turns the job into its code and builds the same envelope as for a named command.
script::JsonValue new_record(std::string_view type, app::Job job, const Text& account) {
    return new_record(type, app::job_code(job), account);
}

script::JsonValue new_record(std::string_view type, std::string_view job_code,
                             const Text& account) {
    script::JsonValue object = script::JsonValue::object();
    put(object, "schema", kSchemaVersion);
    put(object, "type", type);
    // The temporary string lives until the end of the full call, and put makes a Text from it
    // before returning.
    put(object, "time", std::string_view(rfc3339_now()));
    put(object, "job", job_code);
    put(object, "account", account);
    return object;
}

void put(script::JsonValue& object, std::string_view name, const Text& gbk_value) {
    object.members().set(name, script::JsonValue::string(gbk_value));
}

void put(script::JsonValue& object, std::string_view name, std::string_view ascii_value) {
    object.members().set(name, script::JsonValue::string(Text(ascii_value)));
}

// An exact const char* match, so a string literal is not taken by the bool overload through
// pointer conversion.
void put(script::JsonValue& object, std::string_view name, const char* ascii_value) {
    put(object, name, std::string_view(ascii_value));
}

// Stored as a double, so values are exact only up to 2^53.
void put(script::JsonValue& object, std::string_view name, long long number) {
    object.members().set(name, script::JsonValue::number(static_cast<double>(number)));
}

// Without this overload an int argument would be ambiguous between the long long and bool
// overloads.
void put(script::JsonValue& object, std::string_view name, int number) {
    put(object, name, static_cast<long long>(number));
}

void put(script::JsonValue& object, std::string_view name, bool value) {
    object.members().set(name, script::JsonValue::boolean(value));
}

// Six numeric members, one per count, with beans among them.
script::JsonValue counts_object(const app::RunCounts& counts) {
    script::JsonValue object = script::JsonValue::object();
    put(object, "tried", counts.tried);
    put(object, "answered", counts.answered);
    put(object, "succeeded", counts.succeeded);
    put(object, "no_reply", counts.no_reply);
    put(object, "skipped", counts.skipped);
    put(object, "beans", counts.beans);
    return object;
}

}  // namespace beanpod::cli
