#include "shield/seal.h"
#include "seal_sender.h"

#include "common/json.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <map>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

struct Fixtures
{
    std::map<QString, DeviceKey> keys;
    std::map<QString, QByteArray> publicKeys;
    struct Envelope
    {
        QString name;
        QString key;
        QByteArray text;
        QString plaintext;
    };
    QList<Envelope> envelopes;
    QString label;
};

QString str(const json::bj::value &v, std::string_view key)
{
    return json::toQString(v.as_object().at(key).as_string());
}

const Fixtures &fixtures()
{
    static const Fixtures f = [] {
        QFile file(QStringLiteral(OSTRELIN_TEST_DATA "/seal/envelopes.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("fixture file missing");
        const auto doc = json::parse(file.readAll());
        Fixtures out;
        out.label = str(*doc, "label");
        for (const auto &k : doc->as_object().at("keys").as_array()) {
            const auto seed = QByteArray::fromBase64(str(k, "seed").toLatin1());
            out.keys.emplace(str(k, "name"), deviceKeyFromSeed(seed));
            out.publicKeys.emplace(str(k, "name"), QByteArray::fromBase64(str(k, "public").toLatin1()));
        }
        for (const auto &e : doc->as_object().at("envelopes").as_array())
            out.envelopes.append({ str(e, "name"), str(e, "key"), str(e, "text").toUtf8(), str(e, "plaintext") });
        return out;
    }();
    return f;
}

// Runs `fn` and returns the error it raised, described as "<kind>: <text>", or "ok".
std::string outcome(const std::function<void()> &fn)
{
    try {
        fn();
        return "ok";
    } catch (const AuthenticationError &e) {
        return std::string("auth: ") + e.what();
    } catch (const FormatError &e) {
        return std::string("format: ") + e.what();
    } catch (const std::exception &e) {
        return std::string("other: ") + e.what();
    }
}

std::string kind(const std::function<void()> &fn)
{
    const auto o = outcome(fn);
    return o.substr(0, o.find(':'));
}

json::bj::object envelopeObject(const QByteArray &text)
{
    return json::parse(text)->as_object();
}

QByteArray withField(const QByteArray &text, std::string_view key, const json::bj::value &value)
{
    auto o = envelopeObject(text);
    o[key] = value;
    return json::serialize(o);
}

QByteArray decodedField(const QByteArray &text, std::string_view key)
{
    return b64url(QByteArray::fromStdString(std::string(envelopeObject(text).at(key).as_string())));
}

QByteArray withBytes(const QByteArray &text, std::string_view key, const QByteArray &bytes)
{
    return withField(text, key, json::toJson(QString::fromLatin1(b64urlEncode(bytes))));
}

} // namespace

TEST(Seal, LabelIsTheSendersEighteenBytes)
{
    EXPECT_EQ(envelopeLabel.size(), 18u);
    EXPECT_EQ(fixtures().label.toStdString(), std::string(envelopeLabel));
}

TEST(Seal, FixtureKeysRebuildTheSendersPublicKeys)
{
    for (const auto &[name, key] : fixtures().keys)
        EXPECT_EQ(key.publicKey(), fixtures().publicKeys.at(name)) << name.toStdString();
    // The RFC 7748 test vector rides along as key "b".
    EXPECT_EQ(fixtures().keys.at("b").publicKey().toHex(),
        "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}

TEST(Seal, FixtureEnvelopesOpenWithTheirKeyAndFailAuthenticationWithTheOther)
{
    ASSERT_GE(fixtures().envelopes.size(), 5);
    for (const auto &e : fixtures().envelopes) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(openSealed(fixtures().keys.at(e.key), e.text), e.plaintext);
        const QString other = e.key == "a" ? "b" : "a";
        EXPECT_EQ(kind([&] { (void)openSealed(fixtures().keys.at(other), e.text); }), "auth");
    }
}

TEST(Seal, EveryChangeOfOneByteFailsAuthentication)
{
    const auto key = newDeviceKey();
    const QByteArray text = sealTo(key.publicKey(), "{\"t\":\"x\"}"); // c = 9 + 16 bytes
    ASSERT_EQ(openSealed(key, text), "{\"t\":\"x\"}");
    int tried = 0;
    for (const std::string_view field : { "epk", "n", "c" }) {
        const QByteArray original = decodedField(text, field);
        for (int i = 0; i < original.size(); ++i) {
            for (int delta = 1; delta < 256; ++delta) {
                QByteArray changed = original;
                changed[i] = char(quint8(changed[i]) ^ quint8(delta));
                const QByteArray altered = withBytes(text, field, changed);
                const auto result = kind([&] { (void)openSealed(key, altered); });
                ++tried;
                if (result != "auth")
                    FAIL() << field << " byte " << i << " xor " << delta << " gave " << result;
            }
        }
    }
    EXPECT_EQ(tried, (32 + 12 + 25) * 255);
}

TEST(Seal, TagOnlyCiphertextOpensToEmptyText)
{
    const auto key = newDeviceKey();
    const QByteArray text = sealTo(key.publicKey(), "");
    EXPECT_EQ(decodedField(text, "c").size(), 16);
    EXPECT_EQ(openSealed(key, text), QString());

    const auto &empty = *std::find_if(
        fixtures().envelopes.begin(), fixtures().envelopes.end(), [](const auto &e) { return e.name == "empty"; });
    EXPECT_EQ(decodedField(empty.text, "c").size(), 16);
    EXPECT_EQ(openSealed(fixtures().keys.at(empty.key), empty.text), QString());
}

TEST(Seal, PaddedAndUnpaddedFieldsOpenAlike)
{
    const auto key = newDeviceKey();
    SealChoices choices;
    choices.ephemeralSeed = QByteArray(32, '\x11');
    choices.nonce = QByteArray(12, '\x22');
    choices.padded = true;
    const QByteArray padded = sealTo(key.publicKey(), "{\"a\":1}", choices);
    choices.padded = false;
    const QByteArray bare = sealTo(key.publicKey(), "{\"a\":1}", choices);
    ASSERT_TRUE(padded.contains('='));
    ASSERT_FALSE(bare.contains('='));
    EXPECT_EQ(openSealed(key, padded), "{\"a\":1}");
    EXPECT_EQ(openSealed(key, bare), "{\"a\":1}");
}

TEST(Seal, ErrorsOfTheEnvelopeForm)
{
    const auto key = newDeviceKey();
    const QByteArray good = sealTo(key.publicKey(), "{}");
    const std::string notEnvelope = "format: not an Quellmarch envelope";
    struct Case
    {
        const char *name;
        QByteArray text;
        std::string expected; // full outcome, or only the kind when it ends with ':'
    };
    const QByteArray shortC = withBytes(good, "c", QByteArray(15, 'x'));
    const Case cases[] = {
        { "not JSON", "{\"v\":1,", "format:" },
        { "array", "[1]", "format:" },
        { "v as text", withField(good, "v", "1"), notEnvelope },
        { "v missing",
            [&] {
                auto o = envelopeObject(good);
                o.erase("v");
                return json::serialize(o);
            }(),
            notEnvelope },
        { "v 2", withField(good, "v", 2), notEnvelope },
        { "v 1.5", withField(good, "v", 1.5), notEnvelope },
        { "v true", withField(good, "v", true), notEnvelope },
        { "epk missing",
            [&] {
                auto o = envelopeObject(good);
                o.erase("epk");
                return json::serialize(o);
            }(),
            "format:" },
        { "n a number", withField(good, "n", 12), "format:" },
        { "c standard alphabet", withField(good, "c", "ab+/ab+/ab+/ab+/ab+/ab=="), "format:" },
        { "c with a space", withField(good, "c", "abcd efgh ijkl mnop qrst uvwx"), "format:" },
        { "c 15 bytes", shortC, "format: ciphertext too short" },
        { "epk 31 bytes", withBytes(good, "epk", QByteArray(31, 'k')), "auth:" },
        { "n 11 bytes", withBytes(good, "n", QByteArray(11, 'n')), "auth:" },
        { "n 16 bytes", withBytes(good, "n", QByteArray(16, 'n')), "auth:" },
        { "n empty", withField(good, "n", ""), "auth:" },
        { "plaintext not UTF-8", sealTo(key.publicKey(), "{\"x\":\"\xff\"}"), "format:" },
    };
    for (const auto &c : cases) {
        const auto got = outcome([&] { (void)openSealed(key, c.text); });
        if (c.expected.back() == ':')
            EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(openSealed(key, withField(good, "v", 1.0)), "{}") << "1.0 is the number 1";
    EXPECT_EQ(openSealed(key, withField(good, "extra", "ignored")), "{}");
}

TEST(Seal, LowOrderSenderKeysAreRefusedEvenWhenTheTagVerifies)
{
    const auto key = newDeviceKey();
    // The small-order points of Curve25519 and their non-canonical encodings (RFC 7748, libsodium's list).
    const char *points[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char *hex : points) {
        const QByteArray epk = QByteArray::fromHex(hex);
        const QByteArray forged = forgeWithZeroSecret(key.publicKey(), epk, "{\"t\":\"forged\"}");
        EXPECT_EQ(kind([&] { (void)openSealed(key, forged); }), "auth") << hex;
    }
}

TEST(Seal, SeedsRebuildTheirKeyPairs)
{
    const auto a = newDeviceKey();
    const auto b = newDeviceKey();
    EXPECT_EQ(a.seed().size(), 32);
    EXPECT_EQ(a.publicKey().size(), 32);
    EXPECT_NE(a.seed(), b.seed());
    EXPECT_NE(a.publicKey(), b.publicKey());
    const auto again = deviceKeyFromSeed(a.seed());
    EXPECT_EQ(again.publicKey(), a.publicKey());
    EXPECT_EQ(again.seed(), a.seed());
    const QByteArray text = sealTo(a.publicKey(), "{\"k\":1}");
    EXPECT_EQ(openSealed(again, text), "{\"k\":1}");
    EXPECT_THROW((void)deviceKeyFromSeed(QByteArray(31, 'x')), FormatError);
    EXPECT_THROW((void)deviceKeyFromSeed(QByteArray(33, 'x')), FormatError);
}

TEST(Seal, B64urlAcceptsMissingPaddingOnly)
{
    struct Case
    {
        const char *in;
        const char *hex; // nullptr: refused
    };
    const Case cases[] = {
        { "", "" },
        { "AA", "00" },
        { "AA==", "00" },
        { "AAE", "0001" },
        { "AAE=", "0001" },
        { "-_8", "fbff" },
        { "-_8=", "fbff" },
        { "AAAA", "000000" },
        { "A", nullptr },
        { "AA=", nullptr },
        { "+/8=", nullptr },
        { "AA==AA", nullptr },
        { "AA AA", nullptr },
        { "AA\n", nullptr },
        { "AAAAA", nullptr },
    };
    for (const auto &c : cases) {
        if (c.hex)
            EXPECT_EQ(b64url(QByteArray(c.in)).toHex(), QByteArray(c.hex)) << c.in;
        else
            EXPECT_THROW((void)b64url(QByteArray(c.in)), FormatError) << c.in;
    }
}
