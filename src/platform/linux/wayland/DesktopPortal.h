#pragma once
// What every client of the desktop portal (xdg-desktop-portal) shares: its bus name and object,
// the object a request is answered on, and whether the portal can be reached at all.

#include <QDBusConnection>
#include <QString>

namespace murmurly::platform::portal {

inline constexpr const char* kService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The object the portal answers a request on: it is named after our unique bus name and the
// token we give the request, so it can be listened to before the call that makes it.
QString requestPath(const QDBusConnection& bus, const QString& token);

// Whether the portal runs on `bus`, or the bus starts it at its first use.
bool reachable(const QDBusConnection& bus);

}  // namespace murmurly::platform::portal
