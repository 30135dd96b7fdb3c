#pragma once

#include "common/json.h"
#include "common/json_index.h"
#include "cloud/sse.h"

#include <QDateTime>

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ostrelin {

/// Lenient reads over one object of a live event, shared by the records made from that event.
class LiveRecord
{
public:
    /// The member's decoded UTF-8 when it is a text, else empty.
    [[nodiscard]] QByteArray textBytes(std::string_view key) const;
    /// True when the member is a text equal to `utf8` (compared in place, without a copy).
    [[nodiscard]] bool textEquals(std::string_view key, QByteArrayView utf8) const;
    /// The document this record reads, and its object.
    [[nodiscard]] const JsonIndex &document() const { return *m_doc; }
    [[nodiscard]] const JsonIndex::Node &object() const { return *m_object; }

protected:
    LiveRecord(std::shared_ptr<const JsonIndex> doc, const JsonIndex::Node *object)
        : m_doc(std::move(doc))
        , m_object(object)
    { }
    explicit LiveRecord(std::shared_ptr<const JsonIndex> doc)
        : m_doc(std::move(doc))
        , m_object(&m_doc->root())
    { }
    /// The member when it is a text, else `fallback`.
    [[nodiscard]] QString text(std::string_view key, const QString &fallback = {}) const;
    /// A number's integer value (reals truncated toward zero, saturating), else 0.
    [[nodiscard]] qint64 integer(std::string_view key) const;
    /// A positive number of Unix seconds as an instant, else none.
    [[nodiscard]] std::optional<QDateTime> time(std::string_view key) const;
    [[nodiscard]] const JsonIndex::Node *member(std::string_view key) const { return m_doc->member(*m_object, key); }

    std::shared_ptr<const JsonIndex> m_doc;
    const JsonIndex::Node *m_object;
};

/// The server greets a new connection; its content is not used.
class LiveHello
{
};

/// One app of a traffic tick.
class LiveTickApp : public LiveRecord
{
public:
    [[nodiscard]] QString id() const { return text("id"); }
    [[nodiscard]] QString host() const { return text("host"); }
    [[nodiscard]] qint64 requests() const { return integer("requests"); }
    /// Attacks on this app that the server counted without sending them one by one.
    [[nodiscard]] qint64 skipped() const { return integer("skipped"); }

private:
    friend class LiveTick;
    LiveTickApp(std::shared_ptr<const JsonIndex> doc, const JsonIndex::Node *object)
        : LiveRecord(std::move(doc), object)
    { }
};

/// The periodic traffic tick (one a second) of all the account's apps.
class LiveTick : public LiveRecord
{
public:
    explicit LiveTick(std::shared_ptr<const JsonIndex> doc)
        : LiveRecord(std::move(doc))
    { }
    [[nodiscard]] qint64 requests() const { return integer("requests"); }
    [[nodiscard]] qint64 blocked() const { return integer("blocked"); }
    /// The object elements of `apps` whose `id` is a non-empty text, in the order sent.
    [[nodiscard]] std::vector<LiveTickApp> apps() const;
    /// When the tick was taken (stamps the rows made from it).
    [[nodiscard]] std::optional<QDateTime> at() const { return time("at"); }
};

/// One attack on one of the account's apps.
class LiveAttack : public LiveRecord
{
public:
    explicit LiveAttack(std::shared_ptr<const JsonIndex> doc)
        : LiveRecord(std::move(doc))
    { }
    /// Project id of the app hit.
    [[nodiscard]] QString app() const { return text("app"); }
    [[nodiscard]] QString host() const { return text("host"); }
    [[nodiscard]] std::optional<QDateTime> at() const { return time("at"); }
    [[nodiscard]] QString ip() const { return text("ip"); }
    [[nodiscard]] QString country() const { return text("country"); }
    [[nodiscard]] QString path() const { return text("path"); }
    [[nodiscard]] QString rule() const { return text("rule"); }
    [[nodiscard]] QString code() const { return text("code"); }
    [[nodiscard]] QString en() const { return text("en"); }
    [[nodiscard]] QString fr() const { return text("fr"); }
    /// False only when the server sent exactly `false` (the attack was only observed).
    [[nodiscard]] bool enforced() const;
    /// The first non-empty description, in the reader's language first.
    [[nodiscard]] QString label(bool isEn) const;
};

/// The outcome of an action taken on an attacker.
class LiveAction : public LiveRecord
{
public:
    explicit LiveAction(std::shared_ptr<const JsonIndex> doc)
        : LiveRecord(std::move(doc))
    { }
    [[nodiscard]] QString ip() const { return text("ip"); }
    [[nodiscard]] QString app() const { return text("app"); }
    [[nodiscard]] QString outcome() const { return text("outcome"); }
};

/// Something worth an alert: an incident ("incident") or a quota threshold ("quota").
class LiveNotice : public LiveRecord
{
public:
    explicit LiveNotice(std::shared_ptr<const JsonIndex> doc)
        : LiveRecord(std::move(doc))
    { }
    [[nodiscard]] QString kind() const { return text("kind"); }
    [[nodiscard]] QString level() const { return text("level"); }
    [[nodiscard]] QString app() const { return text("app"); }
    [[nodiscard]] QString host() const { return text("host"); }
    [[nodiscard]] QString title() const { return text("title"); }
    [[nodiscard]] QString body() const { return text("body"); }
    [[nodiscard]] QString ip() const { return text("ip"); }
    [[nodiscard]] QString country() const { return text("country"); }
    [[nodiscard]] qint64 count() const { return integer("count"); }
    /// The notice as a notification payload, so that it is described like a pushed alert.
    [[nodiscard]] json::bj::object push() const;
};

/// The stream's own connection state; never sent by the server.
struct LiveStatus
{
    /// "open", "retry", "busy", "unauthorized" or "unsupported".
    QString state;
    /// When the stream reconnects, after how long.
    std::optional<std::chrono::milliseconds> retry;

    friend bool operator==(const LiveStatus &, const LiveStatus &) = default;
};

/// One event of the live sequence: a typed server event or a connection status.
class LiveEvent
{
public:
    using Value = std::variant<LiveHello, LiveTick, LiveAttack, LiveAction, LiveNotice, LiveStatus>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    LiveEvent(T value)
        : m_value(std::move(value))
    { }

    /// The typed event of a server event, or none: data that is not a JSON object and names
    /// other than "hello", "tick", "attack", "action" and "notice" (also "message") are dropped.
    [[nodiscard]] static std::optional<LiveEvent> parse(const SseEvent &event);

    /// The event as kind `T`, or null when it is of another kind.
    template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&m_value); }
    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(m_value); }
    [[nodiscard]] const Value &value() const { return m_value; }

private:
    Value m_value;
};

} // namespace ostrelin
