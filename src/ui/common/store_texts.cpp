#include "ui/common/store_texts.h"

#include "platform/errors.h"

namespace ostrelin::storetext {

QString problem(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StorageError &e) {
        switch (e.reason) {
        case StorageError::Reason::Locked:
            return QStringLiteral("Le trousseau de clés du système est verrouillé : déverrouillez-le, puis réessayez.");
        case StorageError::Reason::Denied:
            return QStringLiteral("Le trousseau de clés du système a refusé l’accès à Ostrelin.");
        case StorageError::Reason::Unavailable:
            return QStringLiteral("Aucun trousseau de clés ne répond : le service de secrets du système n’est pas "
                                  "démarré.");
        case StorageError::Reason::Failed:
            break;
        }
    } catch (const TimeoutError &) {
        return QStringLiteral("Le trousseau de clés du système ne répond pas.");
    } catch (const FormatError &) {
        return QStringLiteral("Ce que le trousseau de clés du système garde pour Ostrelin est illisible.");
    } catch (...) { }
    return QStringLiteral("Le trousseau de clés du système a échoué.");
}

QString retryLabel()
{
    return QStringLiteral("Réessayer");
}

} // namespace ostrelin::storetext
