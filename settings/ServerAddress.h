// ServerAddress: where the tournament server is reached, "[http://|https://]HOST[:PORT]".
//
// Where the address comes from, the first that is there winning: the address the player chose
// in the game during this run (Store); for one run, the command line's (--server), then the
// environment's (QUELLORBIT_SERVER); the one stored in the hive ("SERVER_ADDRESS", read once at
// the start by LoadStored); the built-in one (string table entry 2). Addresses are checked
// before use, since they end up in every request to the server. A bare host is plain HTTP, as
// the protocol has always been; "https://" asks for TLS with the certificate verified.
//
// Threads: the main thread and the frame loop set the addresses, the synchronisation's worker
// reads them, so they are kept under one mutex. Only LoadStored and Store touch the hive (never
// the worker).
#pragma once

#include <cstdint>

#include "base/WString.h"
#include "platform/HttpScheme.h"

class ServerAddress {
public:
    // The address to use now (see the order above). An unusable QUELLORBIT_SERVER is said once
    // on stderr and passed over.
    static WString Current();

    // Overrides the address for this run; an address that Parse refuses is said and ignored.
    static void SetOverride(const WString& address);
    // Reads the stored address from the hive (an unusable one is said and passed over).
    static void LoadStored();
    // The stored address, empty when none is stored.
    static WString Stored();
    // The player's choice: stored in the hive and used for the rest of the run, over the
    // command line and the environment. False, with nothing changed, when Parse refuses it or
    // the hive refused the write (the address is still used for this run then).
    static bool Store(const WString& address);

    // Splits "[http://|https://]HOST[:PORT]" (PORT 1..65535; when absent 80, or 443 with
    // https; an IPv6 address in brackets) after checking that the host holds only letters,
    // digits, '.', '-' and '_'. False for anything else.
    static bool Parse(const WString& text, WString* host, int32_t* port, HttpScheme* scheme = nullptr);
    // True for a plain-HTTP address whose host is not this machine: the password would cross a
    // network unprotected.
    static bool IsPlainRemote(const WString& address);
    // The same server written two ways ("host" and "http://host:80") compares equal.
    static bool SameServer(const WString& a, const WString& b);

    // Tests only: forgets the run's choice, the override and the stored address.
    static void ForgetForTests();

    // The hive value that holds the stored address.
    static constexpr const char16_t* kStoredName = u"SERVER_ADDRESS";
    // The longest address accepted anywhere (a host name is at most 253 characters).
    static constexpr int32_t kMaxLength = 300;
};
