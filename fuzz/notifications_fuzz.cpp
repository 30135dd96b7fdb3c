// Notification payloads come from outside (pushes opened with a device key, Skerra notices): whatever
// their content, describe must either give texts or refuse the payload with FormatError, and it must
// refuse exactly the payloads that checkPayload refuses.
#include "common/json.h"
#include "common/notifications.h"
#include "platform/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace ostrelin;
    const auto parsed = json::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!parsed || !parsed->is_object())
        return 0;
    const notifications::Payload &payload = parsed->get_object();
    bool wellTyped = true;
    try {
        notifications::checkPayload(payload);
    } catch (const FormatError &) {
        wellTyped = false;
    }
    try {
        const notifications::Described d = notifications::describe(payload);
        if (!wellTyped) {
            std::fprintf(stderr, "describe accepted a payload that checkPayload refuses\n");
            std::abort();
        }
        (void)d.title.size();
        (void)d.body.size();
    } catch (const FormatError &) {
        if (wellTyped) {
            std::fprintf(stderr, "describe refused a well-typed payload\n");
            std::abort();
        }
    }
    return 0;
}
