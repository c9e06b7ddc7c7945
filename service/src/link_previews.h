// Link previews: fetching web pages in the background and reading their Open Graph facts. Fetches run on the
// main loop without blocking it, with a time limit and a size cap, only over http(s), and never to loopback or
// private network addresses (loopback may be allowed for tests).
#pragma once

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// {url, title, description, image} of the page at `page_url`, from its og: tags (the <title> and the
// description meta tag when those are missing); nullopt when the page names none of them. `shown_url` is the
// address the preview links to (the one that was written, before redirects).
std::optional<nlohmann::json> read_link_preview(std::string_view html, const std::string& page_url,
                                                const std::string& shown_url);

// Whether a preview may be fetched from this address: public unicast addresses, and loopback only when
// `allow_loopback` is set.
bool preview_address_allowed(GInetAddress* address, bool allow_loopback);

class LinkPreviewer {
 public:
  struct Limits {
    unsigned timeout_ms = 5000;            // per page, redirects included
    std::size_t max_bytes = 512 * 1024;    // read of one page; the head is all that matters
    int max_redirects = 3;
    std::size_t max_in_flight = 32;        // pages fetched at once; links beyond that get no preview
  };
  // Previews in the order of the URLs; pages that failed or named nothing are left out.
  using Done = std::function<void(nlohmann::json previews)>;

  explicit LinkPreviewer(bool allow_loopback);
  LinkPreviewer(bool allow_loopback, Limits limits);
  ~LinkPreviewer();
  LinkPreviewer(const LinkPreviewer&) = delete;
  LinkPreviewer& operator=(const LinkPreviewer&) = delete;

  // Starts fetching; `done` runs on the main loop once every page has been read or has failed, and never
  // after the previewer is gone.
  void fetch(const std::vector<std::string>& urls, Done done);

 private:
  struct State;
  struct Batch;
  struct Fetch;
  std::shared_ptr<State> state_;
};

}  // namespace qs
