// The banner of the main window: a picture fetched from the web server every banner interval,
// kept in the banner file, shown at its natural size; a click opens its link (http or https
// only) in the browser.
#pragma once

#include "core/CTextTable.h"
#include "core/Dispatcher.h"
#include "desktop/CBannerFetch.h"

#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>

namespace corvid {

class CBanner : public QLabel {
    Q_OBJECT

  public:
    // Pictures larger than this (in either direction, or in memory) are not decoded.
    static constexpr int kMaxSide = 2048;
    static constexpr int kAllocationLimitMb = 16;

    CBanner(Dispatcher& dispatcher, const CTextTable& texts, std::filesystem::path file,
            QWidget* parent = nullptr);
    ~CBanner() override;

    // Shows the stored banner file, starts a fetch and the timer of the banner interval.
    void StartRefresh();
    bool RefreshStarted() const { return refreshStarted_; }
    // A fetch now, unless one still runs.
    bool StartFetch();

    // Decodes the file and shows it; false (and the shown picture stays) when it cannot.
    bool LoadPictureFile();

    const std::string& Link() const { return link_; }
    const std::string& Data() const { return data_; }
    QSize PictureSize() const { return pictureSize_; }
    const std::filesystem::path& File() const { return file_; }
    bool Fetching() const { return fetch_ && fetch_->Running(); }

  signals:
    // The picture shown now has this size in pixels: the window lays out its banner area.
    void pictureSizeChanged(QSize size);
    // A fetch has been handled (whatever came of it).
    void fetched();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void HandleFetched(BannerBodies& bodies);

    Dispatcher& dispatcher_;
    const CTextTable& texts_;
    std::filesystem::path file_;
    Dispatcher::ChannelId channel_ = 0;
    std::unique_ptr<CBannerFetch> fetch_;
    QTimer timer_;
    bool refreshStarted_ = false;
    std::string link_;
    std::string data_;
    QSize pictureSize_;
};

} // namespace corvid
