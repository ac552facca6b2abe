#pragma once
// How beanpod-cli signin tells a run: its exit code and its --json records,
// made from the run's typed rows and end alone.

#include "app/run_report.h"
#include "script/json_value.h"
#include "signin/shop_sign_in.h"

namespace beanpod::cli {

// 0 for a run that went through its list with every shop answering; 130 when
// it was stopped; 3 when the login was missing or expired; 1 otherwise: a
// shop JD never answered for is not signed in, so such a run is no success.
int signin_exit_code(const app::RunEnd& end);

// Whether the network failed during the run (some shop got no reply).
bool signin_network_failed(const app::RunEnd& end);

// A text of JD's or of the run on one line: each run of line breaks and tabs
// becomes one space (a result box of two paragraphs is one value).
Text one_line(std::string_view gbk_text);

// {"type":"row","row":1,"id":2000001,"outcome":"signed_in","beans":3,
//  "text":"签到成功 恭喜您获得3京豆","jd_text":"签到成功 恭喜您获得3京豆"} and the envelope.
script::JsonValue signin_row_record(const signin::SignInRow& row, const Text& account);

// {"type":"summary","end":"finished","exit_code":0,"message":"...","counts":{...},
//  "network_failed":false} and the envelope.
script::JsonValue signin_summary_record(const app::RunEnd& end, const Text& account);

}  // namespace beanpod::cli
