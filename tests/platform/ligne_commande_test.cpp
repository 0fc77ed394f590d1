#include "platform/ligne_commande.hpp"

#include <gtest/gtest.h>

// What a program started with the line reads back: the C runtime's rules
// for ordinary programs, and the command interpreter's own for cmd /C,
// which would otherwise run `echo \"a b\"` for the command `echo "a b"`.
TEST(LigneCommande, CommeLeProgrammeLaRelit) {
  struct Cas {
    const char* nom;
    std::string programme;
    std::vector<std::string> arguments;
    std::string attendu;
  };
  const Cas cas[] = {
      {"mots simples", "C:\\w\\p.exe", {"a", "b"}, "C:\\w\\p.exe a b"},
      {"espace", "C:\\Program Files\\p.exe", {"deux mots"}, "\"C:\\Program Files\\p.exe\" \"deux mots\""},
      {"vide", "p", {""}, "p \"\""},
      {"guillemet intérieur", "p", {"a\"b"}, "p a\\\"b"},
      {"barres avant un guillemet", "p", {"a\\\"b c"}, "p \"a\\\\\\\"b c\""},
      {"barres finales entre guillemets doublées", "p", {"C:\\dossier x\\"}, "p \"C:\\dossier x\\\\\""},
      {"barres sans guillemet gardées", "p", {"C:\\a\\b"}, "p C:\\a\\b"},
      {"tabulation", "p", {"a\tb"}, "p \"a\tb\""},
      {"url pour rundll32", "C:\\Windows\\system32\\rundll32.exe",
       {"url.dll,FileProtocolHandler", "https://h.exemple/x?a=1&b=2"},
       "C:\\Windows\\system32\\rundll32.exe url.dll,FileProtocolHandler https://h.exemple/x?a=1&b=2"},
      {"cmd /C : texte tel quel entre guillemets", "C:\\Windows\\system32\\cmd.exe", {"/C", "echo \"a b\" & dir \\x\\"},
       "C:\\Windows\\system32\\cmd.exe /C \"echo \"a b\" & dir \\x\\\""},
      {"cmd /C : texte vide", "C:\\Windows\\system32\\CMD.EXE", {"/C", ""}, "C:\\Windows\\system32\\CMD.EXE /C \"\""},
      {"cmd sans /C : règles ordinaires", "C:\\Windows\\system32\\cmd.exe", {"/K", "a b"},
       "C:\\Windows\\system32\\cmd.exe /K \"a b\""},
      {"un autre programme nommé comme cmd", "C:\\w\\cmdx.exe", {"/C", "a\"b"}, "C:\\w\\cmdx.exe /C a\\\"b"},
  };
  for (const auto& c : cas) EXPECT_EQ(plateforme::ligne_de_commande(c.programme, c.arguments), c.attendu) << c.nom;
}
