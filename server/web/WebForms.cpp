// WebForms: posted forms, their tokens, password rules and the log-in check.
#include "server/web/WebForms.h"

#include "server/common/Clock.h"
#include "server/web/WebLayout.h"

// Three gates in order: where the form came from, whether the body decodes, whether the token
// fits. The first to fail writes *refusal and returns nullopt; on success *refusal is left
// untouched, so callers must test the result and not the reply. `form` has to be the same string
// the page gave TokenField, because the token is computed over it.
std::optional<FormFields> ReadPostedForm(const WebContext& context, const HttpRequest& request,
                                         const Visitor& visitor, std::string_view form, HttpReply* refusal) {
    // A browser says which site's page sent the form: one from another site (another port of
    // this host included, which can plant cookies here) is refused whatever its token.
    std::string_view from = request.Header("sec-fetch-site");
    // A request without this header, or with another value such as "same-origin", goes on and
    // rests on the token check alone.
    if (from == "cross-site" || from == "same-site") {
        *refusal = MessagePage(context, request, visitor, 403, "Form from another site",
                               "This form was sent from another site's page. Open this site's page and send "
                               "the form from there.");
        return std::nullopt;
    }
    std::string why;
    std::optional<FormFields> fields = DecodeForm(request.body, &why);
    if (!fields) {
        *refusal = MessagePage(
            context, request, visitor, 400, "Form not understood",
            "The form arrived malformed (" + why + "). Open the page again and send it from there.");
        return std::nullopt;
    }
    const std::string* token = fields->Find("token");
    // CheckFormToken also says no when FormToken gives nothing for this visitor, so an empty token
    // field never matches an empty expected token.
    if (!token || !context.sessions.CheckFormToken(visitor, form, *token)) {
        *refusal = MessagePage(context, request, visitor, 403, "Form expired",
                               "This form has expired or did not come from this site. Open the page again "
                               "and send the form from there.");
        return std::nullopt;
    }
    return fields;
}

std::string FieldValue(const FormFields& fields, std::string_view name) {
    const std::string* value = fields.Find(name);
    // A missing field and an empty one look the same to the caller; use Find where the difference
    // matters.
    return value ? *value : std::string();
}

std::string NewPasswordProblem(std::string_view password, std::string_view again) {
    // Sizes are in bytes and both limits are inclusive: 8 and 1024 pass, 7 and 1025 do not. Four
    // two-byte UTF-8 letters already make 8.
    if (password.size() < kMinWebPasswordBytes)
        return "The password must be at least " + std::to_string(kMinWebPasswordBytes) + " characters long.";
    if (password.size() > kMaxWebPasswordBytes)
        return "The password must be at most " + std::to_string(kMaxWebPasswordBytes) + " characters long.";
    if (password != again) return "The two passwords differ.";
    return {};
}

// Turns the Authenticator's state into a status and a text for the person. kOk and kNeedsHashing
// both leave status 200 and an empty message, so callers must look at login.state to tell them
// apart.
PasswordCheck CheckPassword(const WebContext& context, const HttpRequest& request, std::string_view name,
                            std::string_view password) {
    PasswordCheck check;
    // After kNeedsHashing the caller has the request run again; on that run request.lane is
    // kHashing, and Login is told so.
    LoginLane lane = request.lane == HandlerLane::kHashing ? LoginLane::kHashing : LoginLane::kServing;
    check.login = context.logins.Login(name, password, request.clientAddress, lane);
    int64_t now = context.clock.NowUtc();
    switch (check.login.state) {
        case LoginState::kOk:
        case LoginState::kNeedsHashing:
            break;
        case LoginState::kFailed:
            check.status = 401;
            check.message = "Wrong user name or password.";
            break;
        case LoginState::kLocked:
            if (check.login.scope == LockScope::kAddress) {
                check.status = 429;
                // Seconds left are rounded up to whole minutes: 61 gives (61 + 59) / 60 = 2, and 1
                // gives 1.
                check.message = "Too many failed log-ins from your address. Try again in " +
                                std::to_string((check.login.lockedUntil - now + 59) / 60) + " min.";
                break;
            }
            check.status = 403;
            check.message =
                "This account is locked for now: too many failed log-ins (try again later), or the "
                "server's admin locked it.";
            break;
        case LoginState::kUnavailable:
            check.status = 503;
            check.message = "The server cannot check passwords just now. Please try again in a few minutes.";
            break;
    }
    return check;
}
