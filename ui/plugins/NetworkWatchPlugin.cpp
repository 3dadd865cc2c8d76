// corvid-netwatch.so: the network's reachability through Qt Network's QNetworkInformation,
// which the client loads when a service first waits to try again.
#include "ui/NetworkWatch.h"

#include <QNetworkInformation>
#include <QObject>

namespace {

class ReachabilityWatch : public corvid::NetworkWatch {
  public:
    ReachabilityWatch(QNetworkInformation& information, std::function<void()> back)
        : last_(information.reachability()) {
        connection_ = QObject::connect(
            &information, &QNetworkInformation::reachabilityChanged,
            [this, back = std::move(back)](QNetworkInformation::Reachability now) {
                // Only a change to reachable counts: not every change of route on the way.
                const bool cameBack = now == QNetworkInformation::Reachability::Online &&
                                      last_ != QNetworkInformation::Reachability::Online;
                last_ = now;
                if (cameBack && back)
                    back();
            });
    }
    ~ReachabilityWatch() override { QObject::disconnect(connection_); }

  private:
    QNetworkInformation::Reachability last_;
    QMetaObject::Connection connection_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) corvid::NetworkWatch*
corvid_watch_network(std::function<void()>* back) {
    if (!back ||
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    QNetworkInformation* information = QNetworkInformation::instance();
    return information ? new ReachabilityWatch(*information, std::move(*back)) : nullptr;
}
