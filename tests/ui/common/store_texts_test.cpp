#include "ui/common/store_texts.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QList>

#include <stdexcept>

namespace ostrelin {
namespace {

TEST(StoreTexts, EachFailureOfTheSecretStoreIsSaidInItsWords)
{
    using Reason = StorageError::Reason;
    struct Case
    {
        const char *what;
        std::exception_ptr error;
        QString text;
    };
    const QList<Case> cases {
        { "locked", std::make_exception_ptr(StorageError(QStringLiteral("x"), Reason::Locked)),
            QStringLiteral("Le trousseau de clés du système est verrouillé : déverrouillez-le, puis réessayez.") },
        { "refused", std::make_exception_ptr(StorageError(QStringLiteral("x"), Reason::Denied)),
            QStringLiteral("Le trousseau de clés du système a refusé l’accès à Ostrelin.") },
        { "no service", std::make_exception_ptr(StorageError(QStringLiteral("x"), Reason::Unavailable)),
            QStringLiteral("Aucun trousseau de clés ne répond : le service de secrets du système n’est pas démarré.") },
        { "other", std::make_exception_ptr(StorageError(QStringLiteral("x"))),
            QStringLiteral("Le trousseau de clés du système a échoué.") },
        { "hung", std::make_exception_ptr(TimeoutError(QStringLiteral("x"))),
            QStringLiteral("Le trousseau de clés du système ne répond pas.") },
        { "unreadable entry", std::make_exception_ptr(FormatError(QStringLiteral("x"))),
            QStringLiteral("Ce que le trousseau de clés du système garde pour Ostrelin est illisible.") },
        { "anything else", std::make_exception_ptr(std::runtime_error("x")),
            QStringLiteral("Le trousseau de clés du système a échoué.") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(storetext::problem(c.error), c.text) << c.what;
}

} // namespace
} // namespace ostrelin
