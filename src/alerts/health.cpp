#include "alerts/health.h"

#include "platform/errors.h"

namespace ostrelin {

PairingHealth::Outcome PairingHealth::outcomeOf(const std::exception_ptr &error)
{
    if (!error)
        return Outcome::Answered;
    try {
        std::rethrow_exception(error);
    } catch (const InsecureAddressError &) {
        return Outcome::Ignored;
    } catch (const ApiException &e) {
        if (e.status == 401)
            return Outcome::Unauthorized;
        return e.status >= 500 || e.status <= 0 ? Outcome::Failed : Outcome::Answered;
    } catch (const CancelledError &) {
        return Outcome::Ignored;
    } catch (const TimeoutError &) {
        return Outcome::Failed;
    } catch (const NetworkError &) {
        return Outcome::Failed;
    } catch (const FormatError &) {
        // Something came back, only not in the expected form: the shield is there.
        return Outcome::Answered;
    } catch (...) {
        return Outcome::Ignored;
    }
}

PairingHealth::PairingHealth(Notify notify)
    : m_notify(std::move(notify))
{ }

void PairingHealth::report(Outcome outcome)
{
    if (m_stopped)
        return;
    switch (outcome) {
    case Outcome::Answered:
        if (!m_revoked)
            answered();
        return;
    case Outcome::Failed:
        if (!m_revoked)
            failed();
        return;
    case Outcome::Unauthorized:
        m_downTimer.cancel();
        // The pairing answers, only not to this key: no recovery to tell, and no outage from now on.
        m_down = false;
        m_revoked = true;
        if (!m_revokedTold) {
            m_revokedTold = true;
            m_notify(Change::Revoked);
        }
        return;
    case Outcome::Ignored:
        return;
    }
}

void PairingHealth::setStreamOpen(bool open)
{
    m_streamOpen = open;
    if (open)
        report(Outcome::Answered);
}

void PairingHealth::restored()
{
    m_revoked = false;
}

void PairingHealth::stop()
{
    m_stopped = true;
    m_downTimer.cancel();
}

void PairingHealth::answered()
{
    m_downTimer.cancel();
    if (!m_down)
        return;
    m_down = false;
    m_notify(Change::Up);
}

void PairingHealth::failed()
{
    // The outage counts from its first failure; an open stream means the pairing is there.
    if (m_down || m_streamOpen || m_downTimer.active())
        return;
    m_downTimer = Scheduler::instance().singleShot(DownAfter, [this] { silentTooLong(); });
}

void PairingHealth::silentTooLong()
{
    if (m_stopped || m_revoked || m_streamOpen || m_down)
        return;
    m_down = true;
    m_notify(Change::Down);
}

notifications::Payload PairingHealth::message(Change change, const QString &install)
{
    notifications::Payload p;
    p["t"] = "health";
    p["install"] = json::toJson(install);
    switch (change) {
    case Change::Down:
        p["level"] = "down";
        p["count"] = std::chrono::duration_cast<std::chrono::minutes>(DownAfter).count();
        break;
    case Change::Up:
        p["level"] = "up";
        break;
    case Change::Revoked:
        p["level"] = "revoked";
        break;
    }
    return p;
}

} // namespace ostrelin
