// Build-time configuration of the desktop application.
#pragma once

#include <string_view>

namespace quorbit::config {

inline constexpr std::string_view kIdentifier = "com.quorbit.quorbitapp";
inline constexpr std::string_view kVersion = "2.10.7";
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "quorbit";
inline constexpr int kWindowWidth = 415;
inline constexpr int kWindowHeight = 900;
inline constexpr std::string_view kStartDocument = "index.html";

// The private scheme the view loads documents from; documents are served from its "localhost".
inline constexpr std::string_view kScheme = "quorbit";
inline constexpr std::string_view kOrigin = "quorbit://localhost";

// When set (to any non-empty value), WebKit automation is allowed so that WebKitWebDriver can start
// and drive the real window.
inline constexpr std::string_view kAutomationVariable = "QUORBIT_AUTOMATION";

}  // namespace quorbit::config
