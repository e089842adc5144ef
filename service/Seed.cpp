/*
 * Makes up products from their ids and writes them into a store. SeedStore takes the ids from
 * SampleIds and saves what SampleProduct builds for each. Two ids have fixed records; the others
 * get a random generator of their own, seeded from the id, so a record does not depend on how many
 * are made or in which order.
 */
#include "Seed.h"

#include <array>
#include <random>

#include "Errors.h"
#include "text/Ean13.h"
#include "text/Utf8.h"

namespace Mirdeva {

namespace {

constexpr std::uint64_t kSeed = 0x5EEDC0DE2024ULL;

constexpr std::array kTypes{"Bandeja",  "Pote",     "Caixa Térmica", "Marmita",     "Copo",
                            "Tigela",   "Travessa", "Garrafa",       "Cesto",       "Prato",
                            "Jarra",    "Forma",    "Assadeira",     "Porta-Frios", "Saladeira",
                            "Fruteira", "Balde",    "Organizador",   "Açucareiro",  "Petisqueira"};
constexpr std::array kQualities{"Retangular", "Redonda",    "Quadrada",  "Média",
                                "Pequena",    "Grande",     "com Tampa", "Térmica",
                                "Hermética",  "Empilhável", "de Vidro",  "Cerâmica",
                                "Inox",       "Infantil",   "Decorada",  "Básica"};
constexpr std::array kSizes{"250 ml", "500 ml", "750 ml", "1 L",  "1,5 L",
                            "2 L",    "3 L",    "5 L",    "Nº 2", "Nº 3"};
constexpr std::array kColours{"AZU", "VER", "BRA", "PRE", "AMA", "LAR", "CIN", "ROS",
                              "ROX", "MAR", "ÂMB", "CÁQ", "LIL", "DOU", "PRA", "TRA"};
constexpr std::array kMakers{
    "Plásticos São João",  "Indústria Gaúcha",     "Cerâmica Paraná",        "Vidraria Ibirapuã",
    "Utilidades Maranhão", "Fábrica Açoriana",     "Metalúrgica Uberlândia", "Artefatos Niterói",
    "Polímeros Goiás",     "Casa & Cozinha Ltda.", "Louças Conceição",       "Embalagens Ribeirão"};
constexpr std::array kNcm{"39241000", "39233000", "70133700", "69120000", "73239300", "39269090"};
constexpr std::array kUnits{"UN", "CX", "PC", "KIT", "JG"};

template <typename T, std::size_t N>
const T& Pick(std::mt19937_64& rng, const std::array<T, N>& items) {
    // Takes one draw per pick. The standard fixes the output of mt19937_64 but not that of its
    // distributions, so the plain remainder gives the same pick with every library. Changing a
    // table's length changes the picks.
    return items[static_cast<std::size_t>(rng() % N)];
}

std::size_t Chars(const std::string& s) {
    std::size_t n = 0;
    Text::ValidUtf8(s, &n);
    return n;
}

std::string MakeEan(std::mt19937_64& rng) {
    std::string code = "789";  // the country prefix of Brazil
    for (int i = 0; i < 9; ++i) code += static_cast<char>('0' + rng() % 10);
    code += Text::Ean13CheckDigit(code);
    return code;
}

// Fixed records for the two codes the demos and tests look up.
Product Fixed(std::int64_t id) {
    Product p;
    p.id = id;
    if (id == kSampleCodeA) {
        p.nome = "Bandeja Térmica Média 2 L";
        p.tipo = "Bandeja";
        p.cor = "AZU";
        p.fabricante = "Plásticos São João";
        p.ean = "789100000042";
        p.ncm = "39241000";
        p.codigoReferencia = 4200;
        p.precoCents = 1250;
        p.custoSaidaCents = 830;
        p.estoque = 37;
    } else {
        p.nome = "Pote Hermético Redondo 500 ml";
        p.tipo = "Pote";
        p.cor = "TRA";
        p.fabricante = "Indústria Gaúcha";
        p.ean = "789303001800";
        p.ncm = "39233000";
        p.codigoReferencia = 30300;
        p.precoCents = 899;
        p.custoSaidaCents = 540;
        p.estoque = 120;
    }
    // The codes above hold 12 digits, and this adds the 13th. 789100000042, weighted 1 and 3 in
    // turn, sums to 53, so its check digit is 7.
    p.ean += Text::Ean13CheckDigit(p.ean);
    p.filo = "S";
    p.site = "S";
    p.unidade = "UN";
    p.sincronizado = "N";
    return p;
}

}  // namespace

Product SampleProduct(std::int64_t id) {
    if (id == kSampleCodeA || id == kSampleCodeB) return Fixed(id);
    // The unsigned product wraps without undefined behaviour, and since the multiplier is odd,
    // different ids give different seeds. The draws below share this generator, so reordering them
    // changes the records.
    std::mt19937_64 rng(kSeed ^ (static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL));
    Product p;
    p.id = id;
    p.tipo = Pick(rng, kTypes);
    std::string quality = Pick(rng, kQualities);
    std::string size = Pick(rng, kSizes);
    p.nome = p.tipo + " " + quality + " " + size;
    // Names keep to 30 characters by dropping the size first. "Caixa Térmica Hermética 250 ml" has
    // exactly 30 and stays, while "Caixa Térmica Empilhável 250 ml" has 31 and loses "250 ml".
    if (Chars(p.nome) > 30) p.nome = p.tipo + " " + quality;
    if (Chars(p.nome) > 30) p.nome = p.tipo;
    p.cor = Pick(rng, kColours);
    p.fabricante = Pick(rng, kMakers);
    p.filo = rng() % 2 ? "S" : "N";
    p.ean = MakeEan(rng);
    p.ncm = Pick(rng, kNcm);
    p.site = rng() % 2 ? "S" : "N";
    p.unidade = Pick(rng, kUnits);
    p.sincronizado = rng() % 2 ? "S" : "N";
    p.codigoReferencia = 10000 + static_cast<std::int64_t>(rng() % 90000);
    p.precoCents = 199 + static_cast<std::int64_t>(rng() % 49800);
    // The cost is 55 to 75 percent of the price, rounded down to a cent: 199 at 55 percent gives
    // 109. Multiplying first keeps the integer division from losing the percentage.
    p.custoSaidaCents = p.precoCents * (55 + static_cast<std::int64_t>(rng() % 21)) / 100;
    p.estoque = static_cast<std::int64_t>(rng() % 501);
    return p;
}

std::vector<std::int64_t> SampleIds(std::int64_t count) {
    std::vector<std::int64_t> ids{kSampleCodeA, kSampleCodeB};
    // A count below two still returns both fixed codes. A count of 5 gives 42, 3030018, 1, 2, 3;
    // the test below keeps the fixed codes from appearing twice.
    for (std::int64_t id = 1; static_cast<std::int64_t>(ids.size()) < count; ++id)
        if (id != kSampleCodeA && id != kSampleCodeB) ids.push_back(id);
    return ids;
}

void SeedStore(Database& db, std::string_view store, std::int64_t count) {
    Transaction t(db);
    // Inside the transaction too, so a failed seeding leaves no newly created store behind.
    const std::int64_t storeId = EnsureStore(db, store);
    for (std::int64_t id : SampleIds(count)) SaveProduct(db, storeId, SampleProduct(id));
    t.Commit();
}

}  // namespace Mirdeva
