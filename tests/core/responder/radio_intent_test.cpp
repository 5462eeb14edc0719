// The intercom word rules: recognising a request to call a station in English
// and Rioplatense Spanish (voseo, usted and tú forms, recogniser slips), the
// numbers, levels, runways, radials and places in the pilot's words, and the
// short answers (cancel, cannot use the radio, choice).

#include <avrel/core/responder/radio_intent.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avrel::core::responder::radio_intent {
namespace {

using T = RequestTopic;
using K = DelegatedKind;

// Comparing names instead of enumerators makes a failed expectation print both topics in readable
// form. Two topics that shared one name would compare equal here.
std::string topic_name(T topic) { return std::string(request_topic_name(topic)); }

// The padding is part of the contract: the result starts and ends with a space, so a phrase
// wrapped in spaces matches whole words even at the edges of the text. Empty input keeps both pads
// and gives two spaces, not an empty string.
TEST(RadioIntentWords, NormalisingFoldsJoinsRepairsAndPads) {
  struct Case {
    std::string words;
    std::string normalised;
  };
  // Punctuation depends on its neighbours. Inside a number it vanishes, so "4.500" gives 4500,
  // while the comma after "pies" only separates words. An apostrophe splits "don't" into "don t",
  // and a hyphen splits "push-back" but stays in "vor-dme", which later rules can then see as one
  // word.
  const std::vector<Case> cases = {
      {"", "  "},
      {"¿Pedíle a la TORRE, rodaje?", " pedile a la torre rodaje "},
      {"Enséñame", " enseñame "},  // ñ stays
      {"pídele   el QNH", " pedile el qnh "},
      {"pedi le a la tore", " pedile a la torre "},
      {"llamá a super ficie", " llama a superficie "},
      {"a 4.500 pies, 1,200", " a 4500 pies 1200 "},
      {"don't do it", " don t do it "},
      {"push-back and de-icing", " push back and de icing "},
      {"startup now", " start up now "},
      {"vor-dme", " vor-dme "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalise_words(c.words), c.normalised) << c.words;
  }
  // contains_phrase is given text that is already normalised and padded. The two refusals pin
  // whole-word matching ("pegue" inside "despegue") and adjacency (the words of the phrase are
  // present but "de sol" stands between them).
  EXPECT_TRUE(contains_phrase(" pedile la puesta en marcha ", "puesta en marcha"));
  EXPECT_FALSE(contains_phrase(" despegue ", "pegue"));
  EXPECT_FALSE(contains_phrase(" la puesta de sol en marcha ", "puesta en marcha"));
}

// Reads the codes as the rows use them: transmit is 2 for a request to make the call, 1 for a bare
// station name and 0 for a question or an aside. Station is 0 for the tower, 1 for ground and 2
// when no station is named, in which case facility_named is false.
TEST(RadioIntentRecognise, ReadsTransmitStationAndTopicInBothLanguages) {
  struct Case {
    std::string words;
    std::uint8_t transmit;
    std::uint8_t station;
    bool facility;
    bool question;
    T topic;
  };
  // A question mark alone does not settle the matter. "can you ask the tower for the wind?" is
  // still a request (transmit 2, no question), whereas "ask the tower for taxi?" drops to 0 and
  // counts as a question. "tenemos que pedir rodaje" is a question with no mark at all. The topic
  // is filled in either way, so callers must look at transmit before acting on it.
  const std::vector<Case> cases = {
      // Voseo, the forms the tables hold.
      {"pedile a la torre que nos deje rodar", 2, 0, true, false, T::Taxi},
      {"pasá a rodaje y pedile la puesta en marcha", 2, 1, true, false, T::Startup},
      {"pedile rodaje", 2, 2, false, false, T::Taxi},
      {"avisale a la torre que estamos en final", 2, 0, true, false, T::Final},
      {"decile a superficie que estamos listos", 2, 1, true, false, T::ReadyForDeparture},
      // Usted and tú forms become voseo.
      {"pídale a la torre el QNH", 2, 0, true, false, T::Qnh},
      {"dile a superficie que queremos rodar", 2, 1, true, false, T::Taxi},
      {"comuníquese con la torre para aterrizar", 2, 0, true, false, T::Inbound},
      // Recogniser slips.
      {"pedi le a la tore que nos deje aterrisar", 2, 0, true, false, T::Inbound},
      {"llamá a super ficie para el arranque", 2, 1, true, false, T::Startup},
      // English.
      {"can you ask the tower for the wind?", 2, 0, true, false, T::Wind},
      {"ask ground for the pushback", 2, 1, true, false, T::Pushback},
      {"request taxi", 2, 2, false, false, T::Taxi},
      {"tell them we are ready for departure", 2, 2, false, false, T::ReadyForDeparture},
      // Questions and asides.
      {"¿cómo le pido rodaje a la torre?", 0, 0, true, true, T::Taxi},
      {"what do i say to the tower", 0, 0, true, true, T::NoTopic},
      {"ask the tower for taxi?", 0, 0, true, true, T::Taxi},
      {"tenemos que pedir rodaje", 0, 2, false, true, T::Taxi},
      {"enséñame cómo pedir rodaje", 0, 2, false, true, T::Taxi},
      {"ensename como pedir rodaje", 0, 2, false, true, T::Taxi},
      {"la torre", 1, 0, true, false, T::NoTopic},
      {"traffic in sight", 0, 2, false, false, T::NoTopic},
  };
  for (const auto& c : cases) {
    const RadioIntent r = recognise(c.words);
    EXPECT_EQ(r.transmit, c.transmit) << c.words;
    EXPECT_EQ(r.station, c.station) << c.words;
    EXPECT_EQ(r.facility_named, c.facility) << c.words;
    EXPECT_EQ(r.is_question, c.question) << c.words;
    EXPECT_EQ(topic_name(r.topic), topic_name(c.topic)) << c.words;
  }
}

// The whole struct is compared with a default one, so a field that took some other value on blank
// input would fail here, including fields added later if equality covers them.
TEST(RadioIntentRecognise, AnEmptyTextReadsAsNothing) {
  EXPECT_EQ(recognise(""), RadioIntent{});
  EXPECT_EQ(recognise("   \n"), RadioIntent{});
}

// Many of these sentences hold words of more than one topic, so the expected value records which
// step wins. Reordering the steps in recognise can change a row without touching its vocabulary:
// "cancelá la emergencia" must stay a cancellation and not become an emergency.
TEST(RadioIntentRecognise, TopicStepsDecideInTheirOrder) {
  struct Case {
    std::string words;
    T topic;
  };
  // Near pairs mark the borders between topics. Pushback beats startup when both are asked, but
  // "sin pushback" leaves startup. "request clearance to Rosario" is a clearance, and with "for
  // takeoff" it becomes a departure call. Being at 2500 feet is a position report, while asking
  // for three thousand is a level change. "request the vor" asks for an approach and "ask for vor"
  // does not.
  const std::vector<Case> cases = {
      {"cancelá la emergencia", T::RequestCancel},
      {"cancel the approach", T::RequestCancel},
      {"cancelá", T::NoTopic},
      {"declará emergencia", T::Emergency},
      {"colacionale la autorización", T::Readback},
      {"que repita", T::SayAgain},
      {"hacé una prueba de radio", T::RadioCheck},
      {"decile que copiamos", T::Acknowledge},
      {"pedile un código de transponder", T::Squawk},
      {"cuál es el código oaci de san fernando", T::NoTopic},
      {"avisale que dejamos la frecuencia", T::FrequencyChange},
      {"pedile que cierre el plan de vuelo", T::CloseFlightPlan},
      {"pedí el pushback y la puesta en marcha", T::Pushback},
      {"sin pushback, pedí la puesta en marcha", T::Startup},
      {"pedí deshielo", T::Deicing},
      {"prendé el antihielo", T::NoTopic},
      {"pedile un toque y motor", T::TouchAndGo},
      {"pedile cruzar la pista", T::RunwayCrossing},
      {"request zone transit", T::ZoneTransit},
      {"pedile ingresar por el radial 090", T::Entry},
      {"pedile la ils", T::Approach},
      {"request the vor", T::Approach},
      {"ask for vor", T::NoTopic},
      {"estamos en corta final", T::Final},
      {"estamos en final de la aproximación", T::Approach},  // "la aproximacion" asks for one
      {"reportá tramo con el viento", T::Downwind},
      {"avisale que estamos libres de pista", T::Vacated},
      {"reportá posición", T::PositionReport},
      {"decile que estamos a 2500 pies", T::PositionReport},
      {"pedile subir a nivel ciento veinte", T::LevelChange},
      {"pedile tres mil pies", T::LevelChange},
      {"avisale que regresamos", T::Inbound},
      {"request clearance to Rosario", T::Clearance},
      {"request clearance for takeoff", T::ReadyForDeparture},
      {"preguntale si hay alguien en el circuito", T::TrafficInformation},
      {"pedile el reglaje altimétrico", T::Qnh},
      {"decile que vamos para San Fernando", T::Destination},
      {"vamos a la plata", T::NoTopic},
      {"pedile la pista", T::RunwayMention},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(topic_name(recognise(c.words).topic), topic_name(c.topic)) << c.words;
  }
}

TEST(RadioIntentRecognise, DetailsComeFromTheirOwnReaders) {
  // The words give level 120, and a flight level counts hundreds of feet: 120 x 100 = 12000.
  const RadioIntent level = recognise("pedile a la torre subir a nivel ciento veinte");
  EXPECT_EQ(level.altitude_ft, 12000U);

  const RadioIntent takeoff = recognise("avisale a la torre que estamos listos en la pista dos siete izquierda");
  EXPECT_EQ(takeoff.runway, "27L");

  // The number and the navaid after it land in separate fields. The ident comes out in capitals,
  // unlike the destination below, which is given in lower case.
  const RadioIntent entry = recognise("pedile ingresar por el radial 270 del VOR SNF");
  EXPECT_EQ(entry.topic, T::Entry);
  EXPECT_EQ(entry.radial, 270);
  EXPECT_EQ(entry.radial_navaid, "SNF");

  const RadioIntent startup = recognise("pedile la puesta en marcha, vuelo local con destino a Mar del Plata");
  EXPECT_TRUE(startup.startup_words);
  EXPECT_TRUE(startup.local_flight);
  EXPECT_EQ(startup.destination, "mar del plata");

  const RadioIntent visual = recognise("ask the tower for a visual approach, field in sight");
  EXPECT_EQ(visual.approach_kind, "visual");
  EXPECT_TRUE(visual.in_sight);

  const RadioIntent again = recognise("pedí deshielo otra vez");
  EXPECT_TRUE(again.again_words);

  // The target is a fixed English word whichever language was spoken: "pedido" gives "request" and
  // "emergencia" gives "emergency". With nothing named the target stays unset, which matches the
  // bare "cancelá" having no topic.
  EXPECT_EQ(recognise("cancelá la emergencia").cancel_target, "emergency");
  EXPECT_EQ(recognise("cancel the approach").cancel_target, "approach");
  EXPECT_EQ(recognise("cancelá el pedido").cancel_target, "request");
  EXPECT_EQ(recognise("cancelá").cancel_target, std::nullopt);

  // "rodaje" as the station's name is not read as a taxi request.
  const RadioIntent ground = recognise("pasá a rodaje");
  EXPECT_EQ(ground.station, 1);
  EXPECT_EQ(ground.topic, T::NoTopic);
}

// Three results must be told apart: no value when no approach is asked for, an empty ApproachAsked
// when one is asked for without a kind, and a filled one when the kind is known. The input skips
// normalise_words, so each row carries its own padding.
TEST(RadioIntentRecognise, ApproachKindsNeedAStrongWordAnApproachWordOrAnArticle) {
  struct Case {
    std::string normalised;
    std::optional<ApproachAsked> asked;
  };
  // A bare " vor " is not enough, but an article before it is. In " vor then the gps " only the
  // second aid has the article, so the answer is "rnav" and not the aid that comes first. Words
  // such as "final" and "tuned" describe what the pilot is doing, and even "ils" then yields
  // nothing.
  const std::vector<Case> cases = {
      {" ils ", ApproachAsked{"ils"}},
      {" i l s runway two nine ", ApproachAsked{"ils"}},
      {" the vor ", ApproachAsked{"vor"}},
      {" vor ", std::nullopt},
      {" gps approach ", ApproachAsked{"rnav"}},
      {" vor then the gps ", ApproachAsked{"rnav"}},
      {" localizador ", ApproachAsked{"loc"}},
      {" the approach ", ApproachAsked{}},
      {" final approach ils ", std::nullopt},
      {" tuned the ils ", std::nullopt},
      {" ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(approach_kind_in(c.normalised), c.asked) << c.normalised;
  }
}

// Groups are summed, not placed side by side: "one thousand five hundred" is 1 x 1000 + 5 x 100 =
// 1500, and "one five zero zero" is 1 + 5 + 0 + 0 = 6. A leading zero switches to reading digits
// in place, so "cero cinco cero" is 050, or 50. Callers that expect spoken digits can't rely on
// the sum.
TEST(RadioIntentNumbers, NumberWordsAddUpDigitsAndGroups) {
  struct Case {
    std::vector<std::string_view> words;
    std::optional<std::int32_t> value;
  };
  // No value is returned for an empty list, a lone zero, a word that is not a number, a leading
  // "y" or digits too large for 32 bits, so 0 never stands for a failed reading in these rows.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"1500"}, 1500},
      {{"4.500"}, 4500},
      {{"99999999999"}, std::nullopt},
      {{"one", "thousand", "five", "hundred"}, 1500},
      {{"mil", "quinientos"}, 1500},
      {{"dos", "mil", "quinientos"}, 2500},
      {{"treinta", "y", "cinco"}, 35},
      {{"one", "five", "zero", "zero"}, 6},
      {{"cero", "cinco", "cero"}, 50},
      {{"cero", "pista"}, std::nullopt},
      {{"y", "cinco"}, std::nullopt},
      {{"mil"}, 1000},
      {{"cero"}, std::nullopt},
      {{"pista"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_from_words(c.words), c.value) << testing::PrintToString(c.words);
  }
  EXPECT_TRUE(is_number_word("niner"));
  EXPECT_TRUE(is_number_word("hundred"));
  EXPECT_FALSE(is_number_word("sixty"));
  EXPECT_EQ(digit_word_value("7"), 7);
  EXPECT_EQ(digit_word_value("77"), std::nullopt);
}

TEST(RadioIntentNumbers, AltitudesAreFlightLevelsFirstThenFeet) {
  struct Case {
    std::string words;
    std::optional<std::uint32_t> feet;
  };
  // After "nivel" a small number counts hundreds of feet (5 gives 500), but 700 is taken as feet
  // already, since 70,000 would be out of range. English needs the full "flight level"; "level one
  // two zero" alone gives nothing. Without a level word, spoken digits are refused, while "mil"
  // passes even without "pies". 60,000 is still accepted.
  const std::vector<Case> cases = {
      {"flight level one two zero", 12000},
      {"nivel ciento veinte", 12000},
      {"nivel 5", 500},
      {"nivel 700", 700},
      {"nivel uno", std::nullopt},
      {"level one two zero", std::nullopt},
      {"tres mil quinientos pies", 3500},
      {"mil", 1000},
      {"a 4.500 pies", 4500},
      {"sesenta mil pies", 60000},
      {"setenta mil pies", 1000},  // 70,000 is too high; "mil pies" is read next
      {"one five zero zero", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(altitude_in(c.words), c.feet) << c.words;
  }
}

TEST(RadioIntentNumbers, RunwaysAfterAKeyword) {
  struct Case {
    std::string words;
    std::optional<std::string> runway;
  };
  // The designator is always two digits, so "runway 9" becomes "09", with L, R or C added for the
  // side. Numbers above 36 or with three digits are refused rather than cut short: "pista 270"
  // must not turn into 27. The "un" of "por un momento" must not turn into runway 01.
  const std::vector<Case> cases = {
      {"pista dos siete izquierda", "27L"}, {"runway 9", "09"},         {"la 27 derecha", "27R"},
      {"por un momento", std::nullopt},     {"pista 270", std::nullopt}, {"runway one six center", "16C"},
      {"pista 0 5", "05"},                  {"pista 37", std::nullopt},  {"pista", std::nullopt},
      {"por la pista 23", "23"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runway_in(c.words), c.runway) << c.words;
  }
}

TEST(RadioIntentNumbers, RadialsBeforeOrAfterTheWord) {
  struct Case {
    std::string words;
    std::optional<std::uint16_t> radial;
  };
  // 360 is the highest radial accepted here, also when spoken as a sum (300 + 60), and 400 is
  // refused. Digit words are read in place, so "cero nueve cero" is 90.
  const std::vector<Case> cases = {
      {"radial 090", 90},        {"interceptamos el 270 radial", 270}, {"radial cero nueve cero", 90},
      {"radial 400", std::nullopt}, {"radial trescientos sesenta", 360},
      {"sin radial", std::nullopt}, {"on course", std::nullopt},
  };
  for (const auto& c : cases) {
    // radial_in is handed normalised text, unlike altitude_in and runway_in above, which get the
    // pilot's words as they are.
    EXPECT_EQ(radial_in(normalise_words(c.words)), c.radial) << c.words;
  }
}

TEST(RadioIntentPlaces, DestinationsAfterTheEarliestLeadIn) {
  struct Case {
    std::string words;
    std::optional<std::string> destination;
  };
  // The name comes back folded to lower case without accents, ready for closest_place_name.
  // Closing courtesies, "now" and a dangling "de" are cut, yet the "del" inside "mar del plata"
  // stays. "vamos a" is too loose to count as a lead-in, though "vamos para" does. "heading to
  // runway two seven" does yield "runway", so a result is only a candidate name.
  const std::vector<Case> cases = {
      {"vamos a la plata", std::nullopt},
      {"vamos para san fernando por favor", "san fernando"},
      {"con destino a mar del plata", "mar del plata"},
      {"going to the field", std::nullopt},
      {"flying to Río Cuarto now", "rio cuarto"},
      {"vamos para villa gesell de la costa atlantica", "villa gesell"},
      {"salimos hacia punta indio de", "punta indio"},
      {"vamos para ab", std::nullopt},
      {"heading to runway two seven", "runway"},
      {"sin destino", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(destination_words(c.words), c.destination) << c.words;
  }
}

// The result is an index into the given list, not a name. Case and accents are ignored, so "moron"
// finds "Morón", and one missing letter in "fernado" is tolerated. "mo" begins "Morón" but is
// refused, while "san" is a whole first word of "San Fernando" and matches.
TEST(RadioIntentPlaces, ClosestNameByEditDistanceOrWordPrefix) {
  const std::vector<std::string> names = {"Merlo", "Morón", "San Fernando"};
  EXPECT_EQ(closest_place_name("moron", names), 1U);
  EXPECT_EQ(closest_place_name("san fernado", names), 2U);
  EXPECT_EQ(closest_place_name("san", names), 2U);  // the prefix rule alone
  EXPECT_EQ(closest_place_name("mo", names), std::nullopt);
  EXPECT_EQ(closest_place_name("rosario", names), std::nullopt);
  EXPECT_EQ(closest_place_name("moron", std::vector<std::string>{}), std::nullopt);
  // Equal scores keep the earlier candidate.
  EXPECT_EQ(closest_place_name("merlo", std::vector<std::string>{"Merlo", "Merlo"}), 0U);
}

TEST(RadioIntentReplies, CancelsOnlyTheCallBeingHandled) {
  struct Case {
    std::string words;
    bool cancel;
  };
  // Naming something else turns the cancellation off. "cancelá la aproximación" is a request for
  // the controller, which recognise reports as RequestCancel, and "never mind the tower, ask for
  // taxi" carries a new request that must not be lost.
  const std::vector<Case> cases = {
      {"cancelá", true},
      {"olvidate de eso", true},
      {"don't do it", true},
      {"never mind", true},
      {"cancelá la aproximación", false},
      {"never mind the tower, ask for taxi", false},
      {"pedile rodaje", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_cancel_request(c.words), c.cancel) << c.words;
  }
}

TEST(RadioIntentReplies, CannotUseTheRadioGivesThePhraseFound) {
  struct Case {
    std::string words;
    std::optional<std::string_view> phrase;
  };
  // The phrase returned is in lower case with a straight apostrophe, even when the pilot's text
  // has a capital or a curly one. It also covers as much as matched: "no puedo hablar con la
  // torre", without the trailing "ahora".
  const std::vector<Case> cases = {
      {"I can't talk to them", "i can't talk to"},
      {"I can’t transmit right now", "i can't transmit"},
      {"no puedo hablar con la torre ahora", "no puedo hablar con la torre"},
      {"No puedo comunicarme", "no puedo comunicarme"},
      {"I don't have access to the radio", "i don't have access to the radio"},
      {"i can talk to them", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(says_cannot_use_radio(c.words), c.phrase) << c.words;
  }
}

TEST(RadioIntentReplies, ChoiceAmongTheOfferedRequests) {
  const std::vector<K> offered = {K::Taxi, K::ReadyForDeparture};
  const std::vector<K> departure = {K::ReadyForDeparture};
  const std::vector<K> none;
  struct Case {
    std::string words;
    // Points at one of the three vectors declared above, so they must stay in scope for as long as
    // the cases are used.
    const std::vector<K>* offered;
    // 1 is on the ground, 0 is in the air, and 2 is neither known, as the three "la pista" rows
    // show: the first takes the offered departure, the second names an inbound call, the third
    // stays unclear.
    std::uint8_t on_ground;
    ChoiceReply reply;
  };
  // Chosen holds a zero-based index into the offered list, so "la segunda" is 1, and with a single
  // offer it is unclear instead of out of range. Named means a request that was not offered. A
  // refusal outranks a choice: "no, la segunda" declines. A plain "sí" takes the first offer, and
  // is unclear when there is none.
  const std::vector<Case> cases = {
      {"la segunda", &offered, 1, choice::Chosen{1}},
      {"sí, dale", &offered, 1, choice::Chosen{0}},
      {"rodaje", &offered, 1, choice::Chosen{0}},
      {"listos para despegar", &offered, 1, choice::Chosen{1}},
      {"pedí la puesta en marcha", &offered, 1, choice::Named{K::Startup}},
      {"no sé", &offered, 1, choice::Unclear{}},
      {"no, la segunda", &offered, 1, choice::Declined{}},
      {"la pista", &departure, 1, choice::Chosen{0}},
      {"la pista", &departure, 0, choice::Named{K::Inbound}},
      {"la pista", &departure, 2, choice::Unclear{}},
      {"vamos para san fernando", &offered, 1, choice::Chosen{0}},
      {"vamos para san fernando", &offered, 0, choice::Named{K::Clearance}},
      {"la segunda", &departure, 1, choice::Unclear{}},
      {"sí", &none, 1, choice::Unclear{}},
      {"rodaje", &none, 1, choice::Named{K::Taxi}},
      {"nada", &none, 1, choice::Declined{}},
  };
  for (const auto& c : cases) {
    // The cast is needed because a std::uint8_t would be streamed as a character, not as a number.
    EXPECT_EQ(choice_reply(c.words, *c.offered, c.on_ground), c.reply) << c.words << " on the ground "
                                                                         << int(c.on_ground);
  }
}

TEST(RadioIntentVocabulary, LocalFlightAndLettersApartFromDigits) {
  EXPECT_TRUE(radio_call::is_local_flight("VUELO LOCAL"));
  EXPECT_TRUE(radio_call::is_local_flight("hacemos TRÁFICOS"));
  EXPECT_TRUE(radio_call::is_local_flight("a local flight"));
  EXPECT_FALSE(radio_call::is_local_flight("local"));
  // The digits come first in the pair and the letters second, each in their original order, so
  // "R0W7" gives "07" and "RW". The extra parentheses keep the comma in the template arguments
  // from splitting the macro's arguments.
  EXPECT_EQ(vocabulary::split_letters_digits("25L"), (std::pair<std::string, std::string>{"25", "L"}));
  EXPECT_EQ(vocabulary::split_letters_digits("R0W7"), (std::pair<std::string, std::string>{"07", "RW"}));
  EXPECT_EQ(vocabulary::split_letters_digits(""), (std::pair<std::string, std::string>{}));
}

}  // namespace
}  // namespace avrel::core::responder::radio_intent
