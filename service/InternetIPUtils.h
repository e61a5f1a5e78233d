#pragma once
// The site's address on the internet (its router's public address), learned
// from a public web page that shows its visitor's address. The lookup runs on
// the event loop: the caller goes on at once and hears the outcome later.
#include <QByteArray>

#include <functional>

class QObject;

namespace InternetIPUtils {

// Page asked when the caller names none: it answers with the caller's IPv4
// address as plain text.
inline constexpr char DefaultPage[] = "https://api.ipify.org";

// Milliseconds for the whole request.
inline constexpr int DefaultTimeout = 15000;

using TOnInternetIP = std::function<void(bool Found, const QByteArray& Address)>;
using TOnInternetIPAddress = std::function<void(const QByteArray& Address)>;

// Fetches the page (DefaultPage when aURL is empty; HTTPS when the address holds
// "https" in any case) and takes the first valid dotted IPv4 address from its
// text. Returns at once; OnDone is called exactly once from the event loop,
// with Found false and an empty address after any failure. When Context is
// destroyed before the end, the request is cancelled and OnDone is never
// called; without a Context the application object holds the request.
// ShowProtocol is accepted and ignored.
void GetInternetIP(QObject* Context, const QByteArray& aURL, bool ShowProtocol, TOnInternetIP OnDone,
                   int Timeout = DefaultTimeout);

// The same, handing over only the address (empty when none was found).
void GetInternetIPAddress(QObject* Context, const QByteArray& aURL, bool ShowProtocol,
                          TOnInternetIPAddress OnDone, int Timeout = DefaultTimeout);

// The first dotted quad of four decimal numbers 0..255 in Text (a longer run
// of dotted numbers counts as none), normalised without leading zeros.
bool ExtractIPAddress(const QByteArray& Text, QByteArray& Address);

} // namespace InternetIPUtils
