/*
 * Looks for a newer release at intervals, records it as available and, in automatic mode, goes on
 * to install it. Control runs from the periodic loop through check() to install(), which prepares
 * a copy, waits until nothing is busy and then relaunches. The phase is the shared lock: checks
 * and installations start only while it is idle, and install() returns it to idle on success,
 * failure or giving up. Each coroutine watches for the object's destruction across its
 * suspensions.
 */
#include "store/SelfUpdate.h"

#include "inventory/Tool.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/NetworkMonitor.h"
#include "platform/Pause.h"

#include <QPointer>
#include <QTimer>


namespace {

const QString automaticKey = QStringLiteral("selfUpdateAutomatic");
const QString relaunchedKey = QStringLiteral("relaunchedByUpdate");

constexpr auto checkInterval = std::chrono::hours(6);

} // namespace

// Automatic mode is on until a stored value says otherwise. Nothing is started here;
// runPeriodically() has to be called.
SelfUpdate::SelfUpdate(QString current, QString system, bool isSupported, Defaults &defaults, Test isBusy,
                       std::chrono::milliseconds pause, Effects effects, QObject *parent)
    : QObject(parent),
      m_isAutomatic(defaults.boolean(automaticKey).value_or(true)),
      m_isSupported(isSupported),
      m_current(std::move(current)),
      m_system(std::move(system)),
      m_defaults(defaults),
      m_effects(std::move(effects)),
      m_isBusy(std::move(isBusy)),
      m_pause(pause)
{
}

// Starts no installation itself. One that is already waiting sees the flag on its next round, up
// to m_pause later.
void SelfUpdate::setRequested(bool requested)
{
    if (m_isRequested == requested)
        return;
    m_isRequested = requested;
    emit isRequestedChanged();
}

std::optional<QString> SelfUpdate::setAutomatic(bool automatic)
{
    // Stored first, so on failure the member, its signal and the installation are all skipped.
    if (auto error = m_defaults.setBoolean(automaticKey, automatic))
        return error;
    if (m_isAutomatic != automatic) {
        m_isAutomatic = automatic;
        emit isAutomaticChanged();
    }
    if (automatic) {
        // A task of its own on the main thread; install() returns at once
        // when one is already under way.
        QTimer::singleShot(0, this, [this] { install(); });
    }
    return std::nullopt;
}

void SelfUpdate::setAvailable(const std::optional<QString> &available)
{
    if (m_available == available)
        return;
    m_available = available;
    emit availableChanged();
}

void SelfUpdate::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void SelfUpdate::setFailure(const std::optional<QString> &failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    emit failureChanged();
}

QCoro::Task<> SelfUpdate::runPeriodically(std::stop_token stop, std::chrono::milliseconds interval)
{
    if (!m_isSupported)
        co_return;
    QPointer<SelfUpdate> self(this);
    // Empty at first, so the first round with a network checks at once. Rounds without one leave
    // it alone, so an overdue check runs on the first round after the network returns.
    std::optional<std::chrono::steady_clock::time_point> last;
    while (!stop.stop_requested() && self) {
        const auto now = std::chrono::steady_clock::now();
        if (self->m_effects.networkAvailable() && (!last || now - *last >= checkInterval)) {
            // Set before the check, so a failed one waits six hours too.
            last = now;
            co_await self->check();
        }
        // The check may have outlasted the object, and the pause below dereferences it.
        if (stop.stop_requested() || !self)
            break;
        co_await pause(*self, interval);
    }
}

QCoro::Task<> SelfUpdate::check()
{
    if (!m_isSupported || m_phase != Phase::idle)
        co_return;
    QPointer<SelfUpdate> self(this);
    std::optional<AppInstaller::Release> release;
    try {
        auto fetching = m_effects.fetch();
        release = co_await fetching;
    } catch (...) {
        // Feed failures are silent; the next check comes later.
        co_return;
    }
    if (!self)
        co_return;
    // Running 1.4 on system 24, a release 1.5 that needs 25 is not offered, and an earlier offer
    // is then cleared.
    const bool usable =
        Version::isNewer(release->version, m_current) && !Version::isNewer(release->minimumSystemVersion, m_system);
    setAvailable(usable ? std::optional<QString>(release->version) : std::nullopt);
    // Awaited, so the periodic loop stands still until the installation has ended.
    if (m_isAutomatic)
        co_await install();
}

QCoro::Task<> SelfUpdate::install()
{
    // No suspension lies between this test and the phase change, so a second call cannot slip in.
    // An unsupported application stops here too, since only check() sets the available version.
    if (!m_available || m_phase != Phase::idle)
        co_return;
    QPointer<SelfUpdate> self(this);
    setPhase(Phase::downloading);
    setFailure(std::nullopt);
    // Copied, because a check begun earlier may finish during the download and change m_available.
    const QString version = *m_available;

    std::optional<QString> failed;
    std::optional<QString> unused; // the prepared copy, until the relaunch takes it
    try {
        auto preparing = m_effects.prepare(version);
        const QString copy = co_await preparing;
        if (!self)
            co_return;
        unused = copy;
        setPhase(Phase::waiting);
        while (true) {
            // Tested and acted on without a suspension in between.
            if (!m_isBusy() && (m_isRequested || !m_effects.hasOpenWindow())) {
                // The mark is set only for a relaunch nobody requested, and has to be written
                // before the relaunch starts.
                if (m_isRequested)
                    m_defaults.remove(relaunchedKey);
                else
                    m_defaults.setBoolean(relaunchedKey, true);
                auto relaunching = m_effects.relaunch(copy);
                co_await relaunching;
                unused.reset();
                break;
            }
            co_await pause(*this, m_pause);
            if (!self)
                co_return;
            // Automatic mode was switched off during the wait and nobody asked for the update, so
            // give up; the copy is discarded below.
            if (!m_isAutomatic && !m_isRequested)
                break;
        }
    } catch (const Error &error) {
        failed = error.message();
    } catch (const std::exception &error) {
        failed = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Not kept for later: a later installation prepares a new copy.
    if (unused)
        m_effects.discard(*unused);
    if (failed) {
        // The relaunch did not go through, so its mark must not stay behind.
        m_defaults.remove(relaunchedKey);
        setFailure(failed);
    }
    setPhase(Phase::idle);
    // A request counts for one installation only; the next one again waits for the windows to
    // close.
    setRequested(false);
}
