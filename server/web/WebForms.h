// WebForms: what the forms of the sign-up and account pages share: reading a posted form and
// checking its token, the rules for new passwords, and the password check of the log-in form
// with the lockouts it shares with the game's protocol.
// Depends on WebLayout, WebSessions, the accounts' Authenticator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/accounts/Authenticator.h"
#include "server/http/HttpMessage.h"
#include "server/protocol/FormDecode.h"
#include "server/web/WebSessions.h"
#include "server/web/WebSite.h"

// As the admin's "user add": 8 to 1024 bytes.
constexpr size_t kMinWebPasswordBytes = 8;
constexpr size_t kMaxWebPasswordBytes = 1024;

// The fields of a posted form whose token is the visitor's token of `form`; none and
// *refusal (400 for a malformed body, 403 for a missing or wrong token, or a form a browser
// says came from another site's page) otherwise.
std::optional<FormFields> ReadPostedForm(const WebContext& context, const HttpRequest& request,
                                         const Visitor& visitor, std::string_view form, HttpReply* refusal);

// A field's value, empty when the form lacks it.
std::string FieldValue(const FormFields& fields, std::string_view name);

// Empty when the two entries make an acceptable new password; otherwise why not.
std::string NewPasswordProblem(std::string_view password, std::string_view again);

// The outcome of a password check on the web pages.
struct PasswordCheck {
    LoginResult login;
    int status = 200;     // the status a refusal is answered with (401, 403, 429, 503)
    std::string message;  // why it was refused, for the person; empty when kOk
};

// Checks a user name and password from a form with the Authenticator, whose lockouts the game's
// protocol shares (the name's and the address's). When the state is kNeedsHashing the caller
// answers HttpReply::RerunOnHashingLane().
PasswordCheck CheckPassword(const WebContext& context, const HttpRequest& request, std::string_view name,
                            std::string_view password);
