#pragma once
// The banner pictures of a folder, shown in turn. Each picture may have a link beside it in a
// file of the same name ending in ".url": an http or https address, or a path on this site
// ("/help.html"). Without one the link is the site home ("/").

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace corvidserver {

struct Banner {
    std::string name;        // the file name
    std::string picture;     // the file's bytes
    std::string contentType; // from the file name's ending
    std::string link;        // absolute http(s) address, or a path starting with "/"
};

class BannerRotation {
  public:
    // Larger files and further pictures are left out.
    static constexpr size_t kMaxPictureBytes = 1024 * 1024;
    static constexpr size_t kMaxPictures = 64;

    // Reads the folder once (sorted by file name); a missing folder gives no banners.
    void Load(const std::string& folder);
    void Add(Banner banner) { banners_.push_back(std::move(banner)); }

    bool Empty() const { return banners_.empty(); }
    size_t Size() const { return banners_.size(); }
    // The client fetches the link first, then the picture: the link request moves on to the
    // next banner and the picture request shows the one it moved to. Thread-safe.
    const Banner& Advance();
    const Banner& Current() const;

    // An address a ".url" file may hold; anything else is ignored.
    static bool IsAcceptableLink(const std::string& link);

  private:
    std::vector<Banner> banners_;
    std::atomic<size_t> turn_{0};
};

} // namespace corvidserver
