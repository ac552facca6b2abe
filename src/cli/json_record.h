#pragma once
// The objects of `--json`: JSON Lines on standard output, one object per
// line. Every object carries the envelope below; values are values (codes in
// English, IDs, counts and beans as numbers) and display texts sit beside
// them in fields of their own. docs/cli-json.md describes every type.
//
//   "schema"  the record format's version (kSchemaVersion)
//   "type"    "row", "summary", ...
//   "time"    RFC 3339 local time with its offset: 2026-12-17T22:17:02+08:00
//   "job"     app::job_code: "gifts", "signin", ...
//   "account" the logged-in account's name ("" when none)

#include <string_view>

#include "app/run_report.h"
#include "script/json_value.h"

namespace beanpod::cli {

inline constexpr int kSchemaVersion = 1;

// The current local time as RFC 3339 with its UTC offset.
std::string rfc3339_now();

// A new object with the envelope filled in; `account` is GBK.
script::JsonValue new_record(std::string_view type, app::Job job, const Text& account);
// The same for a command that is not one of the jobs ("history", "store").
script::JsonValue new_record(std::string_view type, std::string_view job_code, const Text& account);

// Members of an object, named by UTF-8-free ASCII keys; strings are GBK, as
// the core's texts are (Output::json_line converts them).
void put(script::JsonValue& object, std::string_view name, const Text& gbk_value);
void put(script::JsonValue& object, std::string_view name, std::string_view ascii_value);
void put(script::JsonValue& object, std::string_view name, const char* ascii_value);
void put(script::JsonValue& object, std::string_view name, long long number);
void put(script::JsonValue& object, std::string_view name, int number);
void put(script::JsonValue& object, std::string_view name, bool value);

// A run's counts as an object of numbers.
script::JsonValue counts_object(const app::RunCounts& counts);

}  // namespace beanpod::cli
