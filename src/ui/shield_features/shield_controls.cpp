#include "ui/shield_features/shield_controls.h"

#include "platform/errors.h"
#include "shield/api.h"

#include <exception>

namespace ostrelin {

namespace {

/// The outcome of one optional request: its value, or none for any failure but a 401, which is kept
/// to be raised once every request of the pass has finished.
template <typename T> struct Soft
{
    std::optional<T> value;
    std::exception_ptr unauthorized;
};

template <typename T> QCoro::Task<Soft<T>> soft(QCoro::Task<T> task)
{
    Soft<T> out;
    try {
        T value = co_await std::move(task);
        out.value.emplace(std::move(value));
    } catch (const ApiException &e) {
        if (e.status == 401)
            out.unauthorized = std::current_exception();
    } catch (...) {
        // Another status, the network, a time-out or a malformed reply: the feature is left out.
    }
    co_return out;
}

// Each request holds the client in a local of its own for as long as it runs.
QCoro::Task<std::optional<Approvals>> approvalsOf(std::shared_ptr<ShieldApi> api)
{
    const std::shared_ptr<ShieldApi> held = std::move(api);
    co_return co_await held->approvals();
}

QCoro::Task<std::optional<IssuerHealth>> issuerOf(std::shared_ptr<ShieldApi> api)
{
    const std::shared_ptr<ShieldApi> held = std::move(api);
    co_return co_await held->issuer();
}

QCoro::Task<QList<InternalNet>> internalOf(std::shared_ptr<ShieldApi> api)
{
    const std::shared_ptr<ShieldApi> held = std::move(api);
    co_return co_await held->internal();
}

QCoro::Task<std::optional<IncidentRegister>> incidentsOf(std::shared_ptr<ShieldApi> api)
{
    const std::shared_ptr<ShieldApi> held = std::move(api);
    auto routes = held->incidents();
    co_return co_await routes.incidents();
}

template <typename T> void keep(Soft<T> &soft, std::exception_ptr &first)
{
    if (soft.unauthorized && !first)
        first = soft.unauthorized;
}

} // namespace

bool ShieldControls::any() const
{
    return showApprovals() || showIssuer() || showInternal() || showIncidents();
}

QCoro::Task<ShieldControls> ShieldControls::load(std::shared_ptr<ShieldApi> api)
{
    // Tasks start at once: the four requests are in flight before the first wait.
    auto approvals = soft(approvalsOf(api));
    auto issuer = soft(issuerOf(api));
    auto internal = soft(internalOf(api));
    auto incidents = soft(incidentsOf(api));

    Soft<std::optional<Approvals>> a = co_await std::move(approvals);
    Soft<std::optional<IssuerHealth>> i = co_await std::move(issuer);
    Soft<QList<InternalNet>> n = co_await std::move(internal);
    Soft<std::optional<IncidentRegister>> r = co_await std::move(incidents);

    std::exception_ptr unauthorized;
    keep(a, unauthorized);
    keep(i, unauthorized);
    keep(n, unauthorized);
    keep(r, unauthorized);
    if (unauthorized)
        std::rethrow_exception(unauthorized);

    ShieldControls controls;
    if (a.value)
        controls.approvals = std::move(*a.value);
    if (i.value)
        controls.issuer = std::move(*i.value);
    if (n.value)
        controls.internal = std::move(*n.value);
    if (r.value)
        controls.incidents = std::move(*r.value);
    co_return controls;
}

} // namespace ostrelin
