#include "ui/CBanner.h"

#include "desktop/BannerRules.h"
#include "ui/SafeUrlOpener.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>

namespace corvid {

CBanner::CBanner(Dispatcher& dispatcher, const CTextTable& texts, std::filesystem::path file,
                 QWidget* parent)
    : QLabel(parent), dispatcher_(dispatcher), texts_(texts), file_(std::move(file)) {
    setObjectName("banner");
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
    hide(); // until there is a picture
    channel_ = dispatcher_.openChannel();
    // The worker waits in the channel while the handler runs; closing the channel releases it.
    fetch_ = std::make_unique<CBannerFetch>([this](BannerBodies& bodies) {
        dispatcher_.call(channel_, [this, &bodies] { HandleFetched(bodies); });
    });
    connect(&timer_, &QTimer::timeout, this, [this] { StartFetch(); });
}

CBanner::~CBanner() {
    timer_.stop();
    dispatcher_.closeChannel(channel_);
    fetch_.reset(); // cancels and waits for the worker
}

void CBanner::StartRefresh() {
    refreshStarted_ = true;
    LoadPictureFile();
    StartFetch();
    const long seconds = texts_.BannerInterval();
    if (seconds > 0)
        timer_.start(static_cast<int>(std::min<long>(seconds, 24L * 3600) * 1000));
}

bool CBanner::StartFetch() {
    return fetch_->Start(texts_.BannerDataAddress(), texts_.BannerLinkAddress());
}

void CBanner::HandleFetched(BannerBodies& bodies) {
    // The link follows the server even when its picture is refused; empty disables the click.
    link_ = BannerLinkFromBody(bodies.link);
    if (IsBannerPicture(bodies.picture)) {
        data_ = std::move(bodies.picture);
        if (StoreBannerFile(file_, data_))
            LoadPictureFile();
    }
    emit fetched();
}

bool CBanner::LoadPictureFile() {
    QImageReader reader(QString::fromStdString(file_.string()));
    const QSize announced = reader.size();
    if (!announced.isValid() || announced.width() > kMaxSide || announced.height() > kMaxSide)
        return false;
    // The limit is process-wide: set for this read only (the user-interface thread decodes).
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    const QImage image = reader.read();
    QImageReader::setAllocationLimit(previousLimit);
    if (image.isNull())
        return false;
    setPixmap(QPixmap::fromImage(image));
    setFixedSize(image.size());
    pictureSize_ = image.size();
    show();
    emit pictureSizeChanged(pictureSize_);
    return true;
}

void CBanner::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !link_.empty())
        SafeUrlOpener::OpenHttp(QString::fromStdString(link_));
    QLabel::mouseReleaseEvent(event);
}

} // namespace corvid
