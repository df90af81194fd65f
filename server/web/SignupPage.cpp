// SignupPage: the sign-up form and the new account.
#include "server/web/SignupPage.h"

#include "server/accounts/Authenticator.h"
#include "server/accounts/PasswordHasher.h"
#include "server/accounts/UserName.h"
#include "server/common/Clock.h"
#include "server/protocol/ReplyText.h"
#include "server/storage/Storage.h"
#include "server/web/WebForms.h"
#include "server/web/WebLayout.h"
#include "server/web/WebText.h"

namespace {

// Offers the sign-up form and creates the account from what is posted. A post passes the open
// check, the form token, the field rules, the sign-up count, the password hash and the creation,
// in that order, so cheap refusals come before costly work. Once the form has been read, a refusal
// shows it again with a message and the typed name and alias. Success starts a session and
// redirects to the account page. The form name below ties the token written into the page to the
// check on the post.
constexpr const char* kForm = "signup";

HttpReply Closed(const WebContext& context, const HttpRequest& request, const Visitor& visitor) {
    return MessagePage(context, request, visitor, 403, "Sign-up closed",
                       "This server's admin creates the accounts. Ask them for one.");
}

// The visitor is taken by value because the form cookie may change it. The name and alias return
// to their fields escaped; the passwords have no parameter here and must be typed again.
HttpReply Form(const WebContext& context, const HttpRequest& request, Visitor visitor, int status,
               const std::string& error, const std::string& name, const std::string& alias) {
    // Has to come before TokenField and HtmlPage, which both work from the visitor this call may
    // change.
    context.sessions.EnsureFormCookie(&visitor);
    std::string html = "<h1>Sign up</h1>\n";
    if (!error.empty()) html += NoteHtml(error, NoteKind::kError);
    html +=
        "<p class=\"facts\">One account for the game and for this site. The game logs in with the "
        "user name and password; the tables show the alias.</p>\n"
        "<form method=\"post\" action=\"/signup\">\n" +
        TokenField(context, visitor, kForm) +
        "\n<label for=\"name\">User name</label>"
        "<input type=\"text\" id=\"name\" name=\"name\" maxlength=\"64\" autocomplete=\"username\" "
        "required value=\"" +
        EscapeHtml(name) +
        "\">\n<label for=\"password\">Password (8 characters or more)</label>"
        "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"new-password\" required>\n"
        "<label for=\"password2\">Password again</label>"
        "<input type=\"password\" id=\"password2\" name=\"password2\" autocomplete=\"new-password\" "
        "required>\n"
        "<label for=\"alias\">Alias in the tables (up to 20 characters; you can set it later)</label>"
        "<input type=\"text\" id=\"alias\" name=\"alias\" maxlength=\"20\" value=\"" +
        EscapeHtml(alias) + "\">\n<button type=\"submit\">Sign up</button>\n</form>\n";
    return HtmlPage(context, request, visitor, status, "Sign up", html);
}

}  // namespace

HttpReply SignupPage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    if (!context.options.signupOpen) return Closed(context, request, visitor);
    return Form(context, request, visitor, 200, "", "", "");
}

HttpReply SignupPost(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    // Checked again for the post, since a form opened while sign-up was allowed can be sent after
    // it was switched off.
    if (!context.options.signupOpen) return Closed(context, request, visitor);
    HttpReply refusal;
    // On failure the reply to send is in refusal, so it is returned as it stands.
    std::optional<FormFields> fields = ReadPostedForm(context, request, visitor, kForm, &refusal);
    if (!fields) return refusal;
    std::string name = FieldValue(*fields, "name");
    std::string password = FieldValue(*fields, "password");
    std::string alias = FieldValue(*fields, "alias");

    std::string problem;
    // Only the first problem found is reported. The reasons for the name and alias are sentence
    // parts completed here, while the password's reason is used as a whole message.
    if (std::string why = UserNameProblem(name); !why.empty()) {
        problem = "The user name " + why + ".";
    } else if (std::string why = NewPasswordProblem(password, FieldValue(*fields, "password2"));
               !why.empty()) {
        problem = why;
    } else if (!alias.empty()) {
        if (std::string why = ReplyTextProblem(alias, kMaxAliasChars); !why.empty())
            problem = "The alias " + why + ".";
    }
    if (!problem.empty()) return Form(context, request, visitor, 400, problem, name, alias);
    // The password's hash is made on the hashing lane; sign-ups are counted there, before it.
    if (request.lane == HandlerLane::kServing) return HttpReply::RerunOnHashingLane();
    // Since this precedes the creation, an attempt that then fails on a taken name has been
    // counted as well.
    if (context.logins.CountSignup(request.clientAddress) > 0) {
        return Form(context, request, visitor, 429,
                    "Too many new accounts from your address. Please try again in an hour.", name, alias);
    }

    Account account;
    account.name = name;
    account.alias = alias;
    account.createdUtc = context.clock.NowUtc();
    account.passwordHash = context.hasher.Hash(password);
    // An empty hash means hashing failed. Stopping here keeps an account without a usable password
    // from being stored.
    if (account.passwordHash.empty()) {
        return Form(context, request, visitor, 503, "The server is busy; please try again.", name, alias);
    }
    // Whether a name or alias is taken is learned from the creation itself, with no lookup before
    // it whose answer could be out of date. On success the call fills in the id.
    switch (context.storage.CreateAccount(account, &account.id)) {
        case CreateResult::kCreated:
            break;
        case CreateResult::kNameTaken:
            return Form(context, request, visitor, 409, "This user name is taken.", name, alias);
        case CreateResult::kAliasTaken:
            return Form(context, request, visitor, 409, "This alias is taken.", name, alias);
    }
    // Needs the id from CreateAccount, and must precede the redirect, which takes the visitor that
    // this call updates.
    context.sessions.StartSession(account, &visitor);
    // A redirect instead of a page keeps a browser reload from posting the form again.
    return RedirectTo(request, visitor, "/account?done=signup");
}
