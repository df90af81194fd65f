// AccountPage: log-in, alias, password, deletion, log-out.
#include "server/web/AccountPage.h"

#include "server/accounts/PasswordHasher.h"
#include "server/protocol/ReplyText.h"
#include "server/storage/Storage.h"
#include "server/web/WebForms.h"
#include "server/web/WebLayout.h"
#include "server/web/WebText.h"

namespace {

// Each name is used twice: TokenField takes it when the form is drawn and ReadPostedForm takes it
// when that form is posted. Both sides must use the same constant, and two forms must not share
// one, or their tokens would no longer be kept apart.
constexpr const char* kLoginForm = "login";
constexpr const char* kLogoutForm = "logout";
constexpr const char* kLogoutEverywhereForm = "logout-everywhere";
constexpr const char* kAliasForm = "alias";
constexpr const char* kPasswordForm = "password";
constexpr const char* kDeleteForm = "delete";

// Serves three cases: the plain page (200, no error), a failed log-in (the check's status and
// message, with the typed name put back) and a post without a session (403). The visitor is taken
// by value because the form cookie step below may change it.
HttpReply LoginForm(const WebContext& context, const HttpRequest& request, Visitor visitor, int status,
                    const std::string& error, const std::string& name) {
    // Must run before TokenField and HtmlPage, since both are given the visitor as this call
    // leaves it.
    context.sessions.EnsureFormCookie(&visitor);
    std::string html = "<h1>Log in</h1>\n";
    if (!error.empty()) html += NoteHtml(error, NoteKind::kError);
    // The name comes from the request, so it is escaped before it goes into the value attribute.
    // The password field is left blank after a failed try.
    html += "<form method=\"post\" action=\"/account/login\">\n" + TokenField(context, visitor, kLoginForm) +
            "\n<label for=\"name\">User name</label>"
            "<input type=\"text\" id=\"name\" name=\"name\" maxlength=\"64\" autocomplete=\"username\" "
            "required value=\"" +
            EscapeHtml(name) +
            "\">\n<label for=\"password\">Password</label>"
            "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"current-password\" "
            "required>\n<button type=\"submit\">Log in</button>\n</form>\n";
    if (context.options.signupOpen) html += "<p>No account yet? <a href=\"/signup\">Sign up</a>.</p>\n";
    return HtmlPage(context, request, visitor, status, "Log in", html);
}

// What a "?done=" in the address says.
std::string DoneNote(const HttpRequest& request) {
    // The query string is read with the same decoder as a form body. The reason for a failure is
    // dropped: a query that cannot be decoded just shows no note.
    std::string why;
    std::optional<FormFields> fields = DecodeForm(request.query, &why);
    const std::string* done = fields ? fields->Find("done") : nullptr;
    if (!done) return {};
    if (*done == "signup") return "Welcome! Your account is ready; the game logs in with it.";
    if (*done == "login") return "You are logged in.";
    if (*done == "alias") return "Your alias is saved.";
    if (*done == "password") return "Your password is changed; every other browser is logged out.";
    // An unknown value gives no note. The value is only compared and its text is never put on the
    // page, so a made-up address cannot place words there.
    return {};
}

// Needs a visitor with an account, which is dereferenced at once; callers come here only after
// checking for it. An empty note or error leaves its box out.
HttpReply Settings(const WebContext& context, const HttpRequest& request, const Visitor& visitor, int status,
                   const std::string& note, const std::string& error) {
    const Account& account = *visitor.account;
    std::string html = "<h1>Your account</h1>\n";
    if (!error.empty()) html += NoteHtml(error, NoteKind::kError);
    if (!note.empty()) html += NoteHtml(note, NoteKind::kNote);
    html += "<p class=\"facts\">User name: <strong>" + EscapeHtml(account.name) + "</strong>. ";
    if (account.alias.empty()) {
        html += "No alias yet: the tables leave your games out until you choose one.</p>\n";
    } else {
        html += "Alias: " + PlayerLink(account.alias) + ".</p>\n";
    }
    // Each form has its own path and token, so one post carries only its own fields. The limit of
    // 20 on the alias box is a help in the browser only; AliasPost checks the length again. After
    // a refused alias the box shows the stored one, not the one just typed. The last password box
    // has the id "delete-password" because ids must be unique in a page, but its field name is
    // still "password", which DeletePost reads.
    html +=
        "<h2>Alias</h2>\n<form method=\"post\" action=\"/account/alias\">\n" +
        TokenField(context, visitor, kAliasForm) +
        "\n<label for=\"alias\">The name the tables show (up to 20 characters; empty removes it)</label>"
        "<input type=\"text\" id=\"alias\" name=\"alias\" maxlength=\"20\" value=\"" +
        EscapeHtml(account.alias) +
        "\">\n<button type=\"submit\">Save alias</button>\n</form>\n"
        "<h2>Password</h2>\n<form method=\"post\" action=\"/account/password\">\n" +
        TokenField(context, visitor, kPasswordForm) +
        "\n<label for=\"current\">Current password</label>"
        "<input type=\"password\" id=\"current\" name=\"current\" autocomplete=\"current-password\" "
        "required>\n"
        "<label for=\"password\">New password (8 characters or more)</label>"
        "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"new-password\" required>\n"
        "<label for=\"password2\">New password again</label>"
        "<input type=\"password\" id=\"password2\" name=\"password2\" autocomplete=\"new-password\" "
        "required>\n"
        "<button type=\"submit\">Change password</button>\n</form>\n"
        "<h2>Log out</h2>\n<form method=\"post\" action=\"/account/logout\">\n" +
        TokenField(context, visitor, kLogoutForm) +
        "\n<button type=\"submit\">Log out</button>\n</form>\n"
        "<form method=\"post\" action=\"/account/logout-everywhere\">\n" +
        TokenField(context, visitor, kLogoutEverywhereForm) +
        "\n<p>Logged in somewhere else too, or on a computer that is not yours? This logs out every "
        "browser, this one included (the game is not affected).</p>"
        "<button type=\"submit\">Log out everywhere</button>\n</form>\n"
        "<h2>Delete the account</h2>\n<form method=\"post\" action=\"/account/delete\">\n" +
        TokenField(context, visitor, kDeleteForm) +
        "\n<p>Your games leave every table. This cannot be undone.</p>"
        "<label for=\"delete-password\">Password</label>"
        "<input type=\"password\" id=\"delete-password\" name=\"password\" autocomplete=\"current-password\" "
        "required>\n<button type=\"submit\" class=\"danger\">Delete my account</button>\n</form>\n";
    return HtmlPage(context, request, visitor, status, "Your account", html);
}

// The visitor of a form that needs a log-in: none and *refusal when there is no session.
std::optional<Visitor> LoggedIn(const WebContext& context, const HttpRequest& request, HttpReply* refusal) {
    // The session is looked up before the form is read, so a visitor whose session has ended gets
    // the log-in form instead of a complaint about the token.
    Visitor visitor = context.sessions.Identify(request);
    if (!visitor.account) {
        *refusal =
            LoginForm(context, request, visitor, 403, "Please log in first (your session has ended).", "");
        return std::nullopt;
    }
    return visitor;
}

}  // namespace

HttpReply AccountPage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    // A visitor without a session gets the form with status 200 at the same address, not a
    // redirect or an error.
    if (!visitor.account) return LoginForm(context, request, visitor, 200, "", "");
    return Settings(context, request, visitor, 200, DoneNote(request), "");
}

HttpReply LoginPost(const WebContext& context, const HttpRequest& request) {
    // Nobody need be logged in here, but the visitor is still needed: the form's token is checked
    // against it.
    Visitor visitor = context.sessions.Identify(request);
    HttpReply refusal;
    std::optional<FormFields> fields = ReadPostedForm(context, request, visitor, kLoginForm, &refusal);
    if (!fields) return refusal;
    std::string name = FieldValue(*fields, "name");
    PasswordCheck check = CheckPassword(context, request, name, FieldValue(*fields, "password"));
    // The whole request is run again from the top on the hashing lane, so nothing may be changed
    // before this point.
    if (check.login.state == LoginState::kNeedsHashing) return HttpReply::RerunOnHashingLane();
    if (check.login.state != LoginState::kOk) {
        return LoginForm(context, request, visitor, check.status, check.message, name);
    }
    // The session call gets the visitor by pointer, so the redirect has to be built after it, from
    // the updated visitor.
    context.sessions.StartSession(*check.login.account, &visitor);
    return RedirectTo(request, visitor, "/account?done=login");
}

HttpReply LogoutPost(const WebContext& context, const HttpRequest& request) {
    HttpReply refusal;
    std::optional<Visitor> visitor = LoggedIn(context, request, &refusal);
    if (!visitor) return refusal;
    // This form has no fields of its own to read; the call matters for its check, and its refusal
    // is sent as it stands.
    if (!ReadPostedForm(context, request, *visitor, kLogoutForm, &refusal)) return refusal;
    context.sessions.EndSession(&*visitor);
    return RedirectTo(request, *visitor, "/");
}

HttpReply LogoutEverywherePost(const WebContext& context, const HttpRequest& request) {
    HttpReply refusal;
    std::optional<Visitor> visitor = LoggedIn(context, request, &refusal);
    if (!visitor) return refusal;
    if (!ReadPostedForm(context, request, *visitor, kLogoutEverywhereForm, &refusal)) return refusal;
    // Also ends the session of the browser that asked, hence the redirect to the front page and
    // not to the account.
    context.sessions.EndAllSessions(&*visitor);
    return RedirectTo(request, *visitor, "/");
}

HttpReply AliasPost(const WebContext& context, const HttpRequest& request) {
    HttpReply refusal;
    std::optional<Visitor> visitor = LoggedIn(context, request, &refusal);
    if (!visitor) return refusal;
    std::optional<FormFields> fields = ReadPostedForm(context, request, *visitor, kAliasForm, &refusal);
    if (!fields) return refusal;
    std::string alias = FieldValue(*fields, "alias");
    // An empty alias skips the text check and goes to storage as it is, which removes the alias.
    if (!alias.empty()) {
        // The problem text is a sentence fragment: it is set between "The alias " and a full stop.
        if (std::string why = ReplyTextProblem(alias, kMaxAliasChars); !why.empty()) {
            return Settings(context, request, *visitor, 400, "", "The alias " + why + ".");
        }
    }
    // Storage alone decides whether the alias is free, as part of the update, so there is no
    // separate look beforehand that could be out of date. The account can be missing if it was
    // deleted after the session was looked up.
    switch (context.storage.SetAlias(visitor->account->id, alias)) {
        case UpdateResult::kUpdated:
            break;
        case UpdateResult::kAliasTaken:
            return Settings(context, request, *visitor, 409, "", "This alias is taken.");
        case UpdateResult::kNotFound:
            return MessagePage(context, request, *visitor, 404, "No such account",
                               "This account no longer exists.");
    }
    return RedirectTo(request, *visitor, "/account?done=alias");
}

HttpReply PasswordPost(const WebContext& context, const HttpRequest& request) {
    HttpReply refusal;
    std::optional<Visitor> visitor = LoggedIn(context, request, &refusal);
    if (!visitor) return refusal;
    std::optional<FormFields> fields = ReadPostedForm(context, request, *visitor, kPasswordForm, &refusal);
    if (!fields) return refusal;
    std::string password = FieldValue(*fields, "password");
    // The cheap checks on the new password come first, so a typing mistake is answered without
    // going to the hashing lane.
    if (std::string why = NewPasswordProblem(password, FieldValue(*fields, "password2")); !why.empty()) {
        return Settings(context, request, *visitor, 400, "", why);
    }
    // The new password's hash is made here, whatever the check of the current one costs.
    if (request.lane == HandlerLane::kServing) return HttpReply::RerunOnHashingLane();
    PasswordCheck check =
        CheckPassword(context, request, visitor->account->name, FieldValue(*fields, "current"));
    if (check.login.state != LoginState::kOk) {
        // Only a 401 is reworded, to name the field that was wrong; other failures keep the
        // message of the check.
        std::string message = check.status == 401 ? "The current password is wrong." : check.message;
        return Settings(context, request, *visitor, check.status, "", message);
    }
    std::string hash = context.hasher.Hash(password);
    // An empty hash means that hashing failed. Returning here leaves the old password in force and
    // must come before the store.
    if (hash.empty())
        return Settings(context, request, *visitor, 503, "", "The server is busy; please try again.");
    // Stored before the other sessions end: in the other order, the old password could open a new
    // session just after they were ended.
    context.storage.SetPasswordHash(visitor->account->id, hash);
    // Whoever knew the old password may be logged in elsewhere: only this browser stays.
    context.sessions.EndOtherSessions(&*visitor);
    return RedirectTo(request, *visitor, "/account?done=password");
}

HttpReply DeletePost(const WebContext& context, const HttpRequest& request) {
    HttpReply refusal;
    std::optional<Visitor> visitor = LoggedIn(context, request, &refusal);
    if (!visitor) return refusal;
    std::optional<FormFields> fields = ReadPostedForm(context, request, *visitor, kDeleteForm, &refusal);
    if (!fields) return refusal;
    // The password is asked for again although the visitor is logged in, so an open browser alone
    // is not enough to delete the account.
    PasswordCheck check =
        CheckPassword(context, request, visitor->account->name, FieldValue(*fields, "password"));
    // Comes before the deletion, so the second run finds the account still there.
    if (check.login.state == LoginState::kNeedsHashing) return HttpReply::RerunOnHashingLane();
    if (check.login.state != LoginState::kOk) {
        std::string message = check.status == 401 ? "The password is wrong." : check.message;
        return Settings(context, request, *visitor, check.status, "", message);
    }
    // Uses the account id from the visitor, so it comes before EndSession, which is handed that
    // visitor to change.
    context.storage.DeleteAccount(visitor->account->id);
    context.sessions.EndSession(&*visitor);
    // Answers with a page rather than a redirect to "/account", which would only show the log-in
    // form now that the session is over.
    return MessagePage(context, request, *visitor, 200, "Account deleted",
                       "Your account is deleted and its games have left the tables.");
}
