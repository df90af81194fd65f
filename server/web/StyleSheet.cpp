// StyleSheet: the pages' CSS, served from memory.
#include "server/web/StyleSheet.h"

#include "server/web/WebLayout.h"

namespace {

// One column on a phone; the tables keep four narrow columns (the date under "2 h ago").
const char* const kStyleSheet = R"css(:root {
  --night: #101634; --navy: #1c285c; --dusk: #303e84; --glass: #96d7ff;
  --gold: #ffd448; --orange: #ff8a34; --cream: #fff6dc; --white: #f6f6ff; --mint: #78e6aa;
  --ink: #0c0c1e;
}
* { box-sizing: border-box; }
html { background: var(--night); }
body {
  margin: 0; color: var(--white); font: 16px/1.45 "DejaVu Sans", Verdana, sans-serif;
  background: linear-gradient(180deg, var(--navy) 0, var(--night) 420px) no-repeat;
  min-height: 100vh;
}
header {
  display: flex; flex-wrap: wrap; align-items: baseline; justify-content: space-between;
  gap: 6px 18px; padding: 12px 16px; border-bottom: 3px solid var(--orange);
  background: linear-gradient(180deg, var(--dusk), var(--navy));
}
.brand {
  color: var(--gold); font-size: 26px; font-weight: bold; text-decoration: none;
  text-shadow: 2px 2px 0 var(--ink);
}
nav { display: flex; flex-wrap: wrap; gap: 4px 14px; }
nav a { color: var(--cream); text-decoration: none; font-weight: bold; }
nav a:hover, nav a:focus { color: var(--gold); }
main { max-width: 880px; margin: 0 auto; padding: 8px 16px 32px; }
h1 { color: var(--gold); font-size: 24px; margin: 18px 0 6px; text-shadow: 2px 2px 0 var(--ink); }
h2 { color: var(--orange); font-size: 19px; margin: 24px 0 8px; }
a { color: var(--glass); }
p { margin: 6px 0; }
.facts { color: var(--cream); }
.note { color: var(--mint); }
.error { color: var(--ink); background: var(--orange); padding: 6px 10px; border-radius: 6px; }
.empty { color: var(--glass); font-style: italic; }
table { width: 100%; border-collapse: collapse; margin: 8px 0; background: rgba(12, 12, 30, 0.35); }
th {
  text-align: left; color: var(--ink); background: var(--gold); padding: 6px 8px; font-size: 14px;
}
td { padding: 6px 8px; border-bottom: 1px solid var(--dusk); vertical-align: top; }
tr:nth-child(even) td { background: rgba(48, 62, 132, 0.35); }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
td.rank { color: var(--gold); font-weight: bold; width: 2.5em; }
time small, td small { display: block; color: var(--glass); font-size: 12px; }
form {
  background: var(--navy); border: 2px solid var(--dusk); border-radius: 10px;
  padding: 12px 14px; margin: 12px 0; max-width: 420px;
}
form.inline { display: inline-block; padding: 0; border: 0; background: none; margin: 0; }
label { display: block; margin: 8px 0 2px; color: var(--cream); font-size: 14px; }
input[type=text], input[type=password] {
  width: 100%; padding: 8px; font-size: 16px; border-radius: 6px;
  border: 2px solid var(--dusk); background: var(--white); color: var(--ink);
}
button {
  margin-top: 12px; padding: 8px 18px; font-size: 16px; font-weight: bold; cursor: pointer;
  color: var(--white); border: 2px solid var(--ink); border-radius: 8px;
  background: linear-gradient(180deg, #5d78d8, var(--dusk));
}
button:hover, button:focus { background: linear-gradient(180deg, #7a93ee, #4057ad); }
button.danger { background: linear-gradient(180deg, var(--orange), #b3501a); }
.pages { display: flex; gap: 14px; }
.play-here {
  margin: 18px 0; padding: 4px 14px 10px; border: 2px solid var(--dusk); border-radius: 8px;
  background: rgba(0, 0, 0, 0.25);
}
.play-here code { font-size: 16px; color: var(--white); overflow-wrap: anywhere; white-space: nowrap; }
a.join { font-weight: bold; }
.steps li { margin: 4px 0; }
footer { text-align: center; color: var(--glass); font-size: 12px; padding: 18px; }
@media (max-width: 480px) {
  body { font-size: 15px; }
  main { padding: 4px 10px 24px; }
  td, th { padding: 5px 4px; }
  .brand { font-size: 22px; }
}
)css";

}  // namespace

// Answers with the constant sheet above, without reading a file or looking up a session. The class
// names in the sheet are shared with the page code: "num" aligns number columns to the right,
// "facts" and "empty" style lines of text, "play-here" and "join" the box with the game's address,
// "steps" the numbered list, and "pages" the row of paging links. Rename one in both places, or
// the pages lose that styling without an error. Colours are named once under :root and used
// through var(), so a change there reaches the rules that name them. Screens up to 480 pixels wide
// get smaller text and padding.
HttpReply StyleSheetReply(const HttpRequest& request) {
    HttpReply reply;
    // Browsers ignore a stylesheet sent under another content type when the page is in standards
    // mode, so this must stay text/css.
    reply.contentType = "text/css; charset=utf-8";
    // The text is copied into the reply's own string, so the shared constant stays untouched when
    // the reply is moved below.
    reply.body = kStyleSheet;
    // An empty visitor is passed because the sheet is the same for everybody, so no session has to
    // be identified first. The reply is moved from here and must not be used afterwards.
    return FinishReply(request, Visitor{}, std::move(reply));
}
