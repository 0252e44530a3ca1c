// Every German text Q-Rem- shows, in CP437.
//
//   opening lines, questions, per-file and per-directory reports, run end, abort and return,
//   command-line complaints, the refusal of the host root, the information screen.
#pragma once

#include <string_view>

#include "platform/cp437.h"

namespace treeremove::texts {

using platform::operator""_cp;

inline constexpr std::string_view kOpening1 = "Q-Rem- löscht ganze Verzeichnisse einschl. evtl. Unterverzeichnisse"_cp;
inline constexpr std::string_view kOpening2 = "und zwar (im Ggs. zu Q-Rem) ohne einzelne Rückfragen!"_cp;

inline constexpr std::string_view kAskName = "Bitte Name des Verzeichnisses angeben: "_cp;
inline constexpr std::string_view kNoName = "Kein Verzeichnis angegeben: Q-rem- beendet.  (Infos mit Q-Rem- /?)"_cp;
inline constexpr std::string_view kTooManyParameters =
    "Zuviele/falsche Parameter (nur 1 Verzeichnis oder /? angeben!): Q-rem- beendet"_cp;
// Also shown when the start path is shorter than 3 or longer than 255 characters.
inline constexpr std::string_view kStartUnknown =
    "Aktuelles Laufwerk/Verzeichnis nicht erkannt. Q-rem- abgebrochen."_cp;
inline constexpr std::string_view kFinished = "Q-Rem- beendet. (Infos zum Nutzungsrecht mit Q-Rem- /?)"_cp;
// The one text here without _cp, because it is written when no console could be opened.
inline constexpr std::string_view kNoTerminal =
    "Q-Rem- braucht ein Terminal für seine Rückfragen und hat nichts gelöscht.";  // UTF-8; stderr gets the locale's set

inline constexpr std::string_view kInvalid = " ungültig/nicht vorhanden! "_cp;
inline constexpr std::string_view kHostRootRefused =
    " ist das Stammverzeichnis des ganzen Systems und wird nicht geleert!"_cp;
inline constexpr std::string_view kAskDirectory = " völlig leeren und löschen (Ja/Nein/Alle/Keine)? "_cp;
// Has no leading space, so Delete writes one before it.
inline constexpr std::string_view kNotDeleted = "nicht gelöscht! "_cp;
inline constexpr std::string_view kRootChangeFailed = "Probleme bei chDir in der Proz. \"Leere\"!"_cp;
// The two halves end and begin with a space, so the directory name fits between them without
// further spacing.
inline constexpr std::string_view kAskRemoveTop1 = "Soll das geleerte Verzeichnis "_cp;
inline constexpr std::string_view kAskRemoveTop2 = " selbst entfernt werden (J/N)? "_cp;
inline constexpr std::string_view kDirectory = "Verzeichnis "_cp;
inline constexpr std::string_view kNotRemoved = " nicht entfernt!"_cp;

// Follows the entry's name, and the words after it bring their own leading spaces. With the
// question the line reads " A.TXT ist schreibgeschützt & verborgen. Löschen (Ja/Nein/Alle/Keine)?
// ".
inline constexpr std::string_view kProtectedIs = " ist"_cp;
// These three words must end in exactly " &": ProtectionWords joins them as they stand and removes
// two characters from the end.
inline constexpr std::string_view kReadOnlyWord = " schreibgeschützt &"_cp;
inline constexpr std::string_view kHiddenWord = " verborgen &"_cp;
inline constexpr std::string_view kSystemWord = " Systemdatei &"_cp;
inline constexpr std::string_view kAskFile = ". Löschen (Ja/Nein/Alle/Keine)? "_cp;
// Stands before the name and kNotDeletedEnd after it, as in "Dos-Fehler: A.TXT nicht gelöscht!".
inline constexpr std::string_view kDosError = "Dos-Fehler: "_cp;
inline constexpr std::string_view kNotDeletedEnd = " nicht gelöscht!"_cp;
inline constexpr std::string_view kDeleted = " - gelöscht"_cp;
inline constexpr std::string_view kKept = " - nicht gelöscht"_cp;
inline constexpr std::string_view kMoreFollows = " ..."_cp;

inline constexpr std::string_view kAborted = "Q-rem- wurde mit ^C oder Esc abgebrochen. "_cp;
inline constexpr std::string_view kReturnTo = "Rückkehr zu "_cp;
inline constexpr std::string_view kReturnGone = " nicht mehr gefunden)"_cp;
inline constexpr std::string_view kReturnOr = " oder "_cp;
inline constexpr std::string_view kReturnImpossible = " unmöglich!"_cp;

inline constexpr std::string_view kInfoProgram = "Q-Rem-  --  leert und entfernt ganze Verzeichnisbäume"_cp;
inline constexpr std::string_view kInfoTerms1 = "Aufruf: Q-Rem- [Laufwerk:][Pfad]Verzeichnis    oder    Q-Rem- /?"_cp;
// One sentence runs on from this text into kInfoTerms3, so the two must be changed together and
// stay on neighbouring lines.
inline constexpr std::string_view kInfoTerms2 =
    "Das Programm darf frei benutzt und weitergegeben werden; die Nutzung geschieht"_cp;
inline constexpr std::string_view kInfoTerms3 = "auf eigene Gefahr, eine Gewähr für Schäden wird nicht übernommen."_cp;
inline constexpr std::string_view kInfoContact =
    "Hinweise und Fehlermeldungen bitte an die Betreuer dieses Programms."_cp;
// Must fit on one screen line, since ShowInformation moves up a single line before it clears the
// prompt.
inline constexpr std::string_view kInfoPrompt = " -- Anzeige beenden: bitte [Eingabe]-Taste drücken -- "_cp;
inline constexpr std::string_view kInfoEnded = "\"Q-Rem-\" beendet."_cp;

}  // namespace treeremove::texts
