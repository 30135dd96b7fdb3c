#include "common/countries.h"

#include <QHash>

#include <iterator>

namespace ostrelin {

namespace {

struct CountryEntry
{
    const char16_t *code;
    const char16_t *name;
};

// Regenerate with tools/countries_from_table.py; the names are CLDR's French region names.
// clang-format off
constexpr CountryEntry countryTable[] = {
    // BEGIN GENERATED COUNTRY TABLE (tools/countries_from_table.py)
    {u"AC", u"Île de l’Ascension"},
    {u"AD", u"Andorre"},
    {u"AE", u"Émirats arabes unis"},
    {u"AF", u"Afghanistan"},
    {u"AG", u"Antigua-et-Barbuda"},
    {u"AI", u"Anguilla"},
    {u"AL", u"Albanie"},
    {u"AM", u"Arménie"},
    {u"AO", u"Angola"},
    {u"AQ", u"Antarctique"},
    {u"AR", u"Argentine"},
    {u"AS", u"Samoa américaines"},
    {u"AT", u"Autriche"},
    {u"AU", u"Australie"},
    {u"AW", u"Aruba"},
    {u"AX", u"Îles Åland"},
    {u"AZ", u"Azerbaïdjan"},
    {u"BA", u"Bosnie-Herzégovine"},
    {u"BB", u"Barbade"},
    {u"BD", u"Bangladesh"},
    {u"BE", u"Belgique"},
    {u"BF", u"Burkina Faso"},
    {u"BG", u"Bulgarie"},
    {u"BH", u"Bahreïn"},
    {u"BI", u"Burundi"},
    {u"BJ", u"Bénin"},
    {u"BL", u"Saint-Barthélemy"},
    {u"BM", u"Bermudes"},
    {u"BN", u"Brunei"},
    {u"BO", u"Bolivie"},
    {u"BQ", u"Pays-Bas caribéens"},
    {u"BR", u"Brésil"},
    {u"BS", u"Bahamas"},
    {u"BT", u"Bhoutan"},
    {u"BV", u"Île Bouvet"},
    {u"BW", u"Botswana"},
    {u"BY", u"Biélorussie"},
    {u"BZ", u"Belize"},
    {u"CA", u"Canada"},
    {u"CC", u"Îles Cocos"},
    {u"CD", u"Congo-Kinshasa"},
    {u"CF", u"République centrafricaine"},
    {u"CG", u"Congo-Brazzaville"},
    {u"CH", u"Suisse"},
    {u"CI", u"Côte d’Ivoire"},
    {u"CK", u"Îles Cook"},
    {u"CL", u"Chili"},
    {u"CM", u"Cameroun"},
    {u"CN", u"Chine"},
    {u"CO", u"Colombie"},
    {u"CP", u"Île Clipperton"},
    {u"CQ", u"Sercq"},
    {u"CR", u"Costa Rica"},
    {u"CU", u"Cuba"},
    {u"CV", u"Cap-Vert"},
    {u"CW", u"Curaçao"},
    {u"CX", u"Île Christmas"},
    {u"CY", u"Chypre"},
    {u"CZ", u"Tchéquie"},
    {u"DE", u"Allemagne"},
    {u"DG", u"Diego Garcia"},
    {u"DJ", u"Djibouti"},
    {u"DK", u"Danemark"},
    {u"DM", u"Dominique"},
    {u"DO", u"République dominicaine"},
    {u"DZ", u"Algérie"},
    {u"EA", u"Ceuta et Melilla"},
    {u"EC", u"Équateur"},
    {u"EE", u"Estonie"},
    {u"EG", u"Égypte"},
    {u"EH", u"Sahara occidental"},
    {u"ER", u"Érythrée"},
    {u"ES", u"Espagne"},
    {u"ET", u"Éthiopie"},
    {u"EU", u"Union européenne"},
    {u"EZ", u"zone euro"},
    {u"FI", u"Finlande"},
    {u"FJ", u"Fidji"},
    {u"FK", u"Îles Malouines"},
    {u"FM", u"Micronésie"},
    {u"FO", u"Îles Féroé"},
    {u"FR", u"France"},
    {u"GA", u"Gabon"},
    {u"GB", u"Royaume-Uni"},
    {u"GD", u"Grenade"},
    {u"GE", u"Géorgie"},
    {u"GF", u"Guyane française"},
    {u"GG", u"Guernesey"},
    {u"GH", u"Ghana"},
    {u"GI", u"Gibraltar"},
    {u"GL", u"Groenland"},
    {u"GM", u"Gambie"},
    {u"GN", u"Guinée"},
    {u"GP", u"Guadeloupe"},
    {u"GQ", u"Guinée équatoriale"},
    {u"GR", u"Grèce"},
    {u"GS", u"Géorgie du Sud-et-les Îles Sandwich du Sud"},
    {u"GT", u"Guatemala"},
    {u"GU", u"Guam"},
    {u"GW", u"Guinée-Bissau"},
    {u"GY", u"Guyana"},
    {u"HK", u"Hong Kong"},
    {u"HM", u"Îles Heard-et-MacDonald"},
    {u"HN", u"Honduras"},
    {u"HR", u"Croatie"},
    {u"HT", u"Haïti"},
    {u"HU", u"Hongrie"},
    {u"IC", u"Îles Canaries"},
    {u"ID", u"Indonésie"},
    {u"IE", u"Irlande"},
    {u"IL", u"Israël"},
    {u"IM", u"Île de Man"},
    {u"IN", u"Inde"},
    {u"IO", u"Archipel des Chagos"},
    {u"IQ", u"Irak"},
    {u"IR", u"Iran"},
    {u"IS", u"Islande"},
    {u"IT", u"Italie"},
    {u"JE", u"Jersey"},
    {u"JM", u"Jamaïque"},
    {u"JO", u"Jordanie"},
    {u"JP", u"Japon"},
    {u"KE", u"Kenya"},
    {u"KG", u"Kirghizstan"},
    {u"KH", u"Cambodge"},
    {u"KI", u"Kiribati"},
    {u"KM", u"Comores"},
    {u"KN", u"Saint-Christophe-et-Niévès"},
    {u"KP", u"Corée du Nord"},
    {u"KR", u"Corée du Sud"},
    {u"KW", u"Koweït"},
    {u"KY", u"Îles Caïmans"},
    {u"KZ", u"Kazakhstan"},
    {u"LA", u"Laos"},
    {u"LB", u"Liban"},
    {u"LC", u"Sainte-Lucie"},
    {u"LI", u"Liechtenstein"},
    {u"LK", u"Sri Lanka"},
    {u"LR", u"Liberia"},
    {u"LS", u"Lesotho"},
    {u"LT", u"Lituanie"},
    {u"LU", u"Luxembourg"},
    {u"LV", u"Lettonie"},
    {u"LY", u"Libye"},
    {u"MA", u"Maroc"},
    {u"MC", u"Monaco"},
    {u"MD", u"Moldavie"},
    {u"ME", u"Monténégro"},
    {u"MF", u"Saint-Martin"},
    {u"MG", u"Madagascar"},
    {u"MH", u"Îles Marshall"},
    {u"MK", u"Macédoine du Nord"},
    {u"ML", u"Mali"},
    {u"MM", u"Myanmar (Birmanie)"},
    {u"MN", u"Mongolie"},
    {u"MO", u"Macao"},
    {u"MP", u"Îles Mariannes du Nord"},
    {u"MQ", u"Martinique"},
    {u"MR", u"Mauritanie"},
    {u"MS", u"Montserrat"},
    {u"MT", u"Malte"},
    {u"MU", u"Maurice"},
    {u"MV", u"Maldives"},
    {u"MW", u"Malawi"},
    {u"MX", u"Mexique"},
    {u"MY", u"Malaisie"},
    {u"MZ", u"Mozambique"},
    {u"NA", u"Namibie"},
    {u"NC", u"Nouvelle-Calédonie"},
    {u"NE", u"Niger"},
    {u"NF", u"Île Norfolk"},
    {u"NG", u"Nigeria"},
    {u"NI", u"Nicaragua"},
    {u"NL", u"Pays-Bas"},
    {u"NO", u"Norvège"},
    {u"NP", u"Népal"},
    {u"NR", u"Nauru"},
    {u"NU", u"Niue"},
    {u"NZ", u"Nouvelle-Zélande"},
    {u"OM", u"Oman"},
    {u"PA", u"Panama"},
    {u"PE", u"Pérou"},
    {u"PF", u"Polynésie française"},
    {u"PG", u"Papouasie-Nouvelle-Guinée"},
    {u"PH", u"Philippines"},
    {u"PK", u"Pakistan"},
    {u"PL", u"Pologne"},
    {u"PM", u"Saint-Pierre-et-Miquelon"},
    {u"PN", u"Îles Pitcairn"},
    {u"PR", u"Porto Rico"},
    {u"PS", u"Territoires palestiniens"},
    {u"PT", u"Portugal"},
    {u"PW", u"Palaos"},
    {u"PY", u"Paraguay"},
    {u"QA", u"Qatar"},
    {u"QO", u"régions éloignées de l’Océanie"},
    {u"RE", u"La Réunion"},
    {u"RO", u"Roumanie"},
    {u"RS", u"Serbie"},
    {u"RU", u"Russie"},
    {u"RW", u"Rwanda"},
    {u"SA", u"Arabie saoudite"},
    {u"SB", u"Îles Salomon"},
    {u"SC", u"Seychelles"},
    {u"SD", u"Soudan"},
    {u"SE", u"Suède"},
    {u"SG", u"Singapour"},
    {u"SH", u"Sainte-Hélène"},
    {u"SI", u"Slovénie"},
    {u"SJ", u"Svalbard et Jan Mayen"},
    {u"SK", u"Slovaquie"},
    {u"SL", u"Sierra Leone"},
    {u"SM", u"Saint-Marin"},
    {u"SN", u"Sénégal"},
    {u"SO", u"Somalie"},
    {u"SR", u"Suriname"},
    {u"SS", u"Soudan du Sud"},
    {u"ST", u"Sao Tomé-et-Principe"},
    {u"SV", u"Salvador"},
    {u"SX", u"Saint-Martin (partie néerlandaise)"},
    {u"SY", u"Syrie"},
    {u"SZ", u"Eswatini"},
    {u"TA", u"Tristan da Cunha"},
    {u"TC", u"Îles Turques-et-Caïques"},
    {u"TD", u"Tchad"},
    {u"TF", u"Terres australes françaises"},
    {u"TG", u"Togo"},
    {u"TH", u"Thaïlande"},
    {u"TJ", u"Tadjikistan"},
    {u"TK", u"Tokelau"},
    {u"TL", u"Timor oriental"},
    {u"TM", u"Turkménistan"},
    {u"TN", u"Tunisie"},
    {u"TO", u"Tonga"},
    {u"TR", u"Turquie"},
    {u"TT", u"Trinité-et-Tobago"},
    {u"TV", u"Tuvalu"},
    {u"TW", u"Taïwan"},
    {u"TZ", u"Tanzanie"},
    {u"UA", u"Ukraine"},
    {u"UG", u"Ouganda"},
    {u"UM", u"Îles mineures éloignées des É.-U."},
    {u"UN", u"Nations Unies"},
    {u"US", u"États-Unis"},
    {u"UY", u"Uruguay"},
    {u"UZ", u"Ouzbékistan"},
    {u"VA", u"État de la Cité du Vatican"},
    {u"VC", u"Saint-Vincent-et-les Grenadines"},
    {u"VE", u"Venezuela"},
    {u"VG", u"Îles Vierges britanniques"},
    {u"VI", u"Îles Vierges des États-Unis"},
    {u"VN", u"Viêt Nam"},
    {u"VU", u"Vanuatu"},
    {u"WF", u"Wallis-et-Futuna"},
    {u"WS", u"Samoa"},
    {u"XK", u"Kosovo"},
    {u"YE", u"Yémen"},
    {u"YT", u"Mayotte"},
    {u"ZA", u"Afrique du Sud"},
    {u"ZM", u"Zambie"},
    {u"ZW", u"Zimbabwe"},
    // END GENERATED COUNTRY TABLE
};
// clang-format on

const QHash<QString, QString> &nameTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        t.reserve(std::size(countryTable));
        for (const CountryEntry &e : countryTable)
            t.insert(QString::fromUtf16(e.code), QString::fromUtf16(e.name));
        return t;
    }();
    return table;
}

} // namespace

QString flag(const std::optional<QString> &code)
{
    if (!code || code->size() != 2)
        return QString();
    // Per-character upper-casing keeps exactly two characters ("ß" would otherwise become "SS").
    constexpr char32_t offset = 0x1F1A5;
    const char32_t points[2] = { QChar::toUpper(char32_t(code->at(0).unicode())) + offset,
        QChar::toUpper(char32_t(code->at(1).unicode())) + offset };
    return QString::fromUcs4(points, 2);
}

QString countryName(const std::optional<QString> &code)
{
    if (!code || code->isEmpty())
        return QString();
    return nameTable().value(*code, *code);
}

QStringList countryCodes()
{
    QStringList codes;
    codes.reserve(std::size(countryTable));
    for (const CountryEntry &e : countryTable)
        codes.append(QString::fromUtf16(e.code));
    return codes;
}

} // namespace ostrelin
