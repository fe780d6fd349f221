#include "shell/no_downloads.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <string_view>

namespace zevo {
namespace {

// As WebKit reads it: the disposition type before any parameters.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!value) return false;
  std::string_view type(value);
  type = type.substr(0, type.find(';'));
  constexpr std::string_view kSpace = " \t\r\n";
  type.remove_prefix(std::min(type.find_first_not_of(kSpace), type.size()));
  type = type.substr(0, type.find_last_not_of(kSpace) + 1);
  constexpr std::string_view kAttachment = "attachment";
  return type.size() == kAttachment.size() && g_ascii_strncasecmp(type.data(), kAttachment.data(), type.size()) == 0;
}

}  // namespace

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }),
                   nullptr);
}

bool ignore_saved_answer(WebKitPolicyDecision* decision) {
  auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(answer) &&
      !is_attachment(webkit_response_policy_decision_get_response(answer)))
    return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace zevo
