// The floor for bench_startup: the least a Qt 6 Widgets program does to put one window on
// screen, with the same probe line as the client ("corvid-probe shown NS" when the window is
// first exposed, NS being nanoseconds since the epoch).
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace {

class ExposeProbe : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && !printed_ && window && window->isExposed()) {
            printed_ = true;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("corvid-probe shown %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool printed_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(280, 540); // the size of the client's main window
    window.winId();
    ExposeProbe probe;
    window.windowHandle()->installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
