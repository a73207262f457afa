#include "platform/Pause.h"

#include <QTimer>

#include <coroutine>
#include <memory>

namespace {

// Copies share one timer: the coroutine machinery may copy an awaiter.
class Pause {
public:
    Pause(const QObject &owner, std::chrono::milliseconds interval) : m_owner(&owner), m_interval(interval) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        State *state = m_state.get();
        state->timer.setSingleShot(true);
        // Whichever comes first resumes; resuming may end this awaiter, so
        // it is the last thing either does.
        QObject::connect(&state->timer, &QTimer::timeout, &state->timer, [state, handle] {
            QObject::disconnect(state->gone);
            handle.resume();
        });
        state->gone = QObject::connect(m_owner, &QObject::destroyed, &state->timer, [state, handle] {
            state->timer.stop();
            handle.resume();
        });
        state->timer.start(m_interval);
    }
    void await_resume() const noexcept {}

private:
    struct State {
        QTimer timer;
        QMetaObject::Connection gone;
    };
    const QObject *m_owner;
    std::chrono::milliseconds m_interval;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

QCoro::Task<> pause(const QObject &owner, std::chrono::milliseconds interval)
{
    co_await Pause(owner, interval);
}
