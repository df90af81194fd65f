// PlayHere: the box that tells a visitor how to play on this server from the game: the address
// to type on the Server line of the game's login panel and a join link that opens the game with
// it (quellorbit://join?server=ADDRESS), and the three steps from installing the game to seeing
// one's game in a tournament's table.
//
// The address is the one the visitor's browser used (the Host header, with "https://" when the
// site is reached over https), checked as strictly as the game checks it; a Host that is not a
// plain HOST[:PORT] gets the box without an address and link.
#pragma once

#include <optional>
#include <string>

struct HttpRequest;
struct WebOptions;

// The address the game should use for this site, or nothing when the request's Host is unusable.
std::optional<std::string> GameAddress(const WebOptions& options, const HttpRequest& request);
// The "Play here" box.
std::string PlayHereHtml(const WebOptions& options, const HttpRequest& request);
// The three steps for a player, for a tournament's page.
std::string PlayerStepsHtml();
