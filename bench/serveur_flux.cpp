// A local stand-in for the company host that streams one long chat answer
// as fast as the socket takes it: the discovery route for `nuvexo`, and the
// same answer body on POST /api/v1/chat (for `nuvexo -p`) and GET /flux
// (for `curl -N`). The body is built once, before listening, so both
// readers get exactly the same bytes at the server's full speed.
//
// serveur_flux <megaoctets> [ligne | texte FICHIER] : prints "port <n>"
// then "octets <n>" and serves until killed. With "ligne", the answer is
// one line of that many megabytes instead; with "texte", that many
// megabytes of text in short lines, also written to FICHIER.
#include <asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string construire_corps(std::size_t octets_voulus) {
  // Deltas the size of a few words, a line break every few deltas, as a
  // model writes them.
  static const char* const mots[] = {"Le ",        "flux ",    "de ",       "la ",     "réponse ", "arrive ",
                                     "morceau ",   "par ",     "morceau, ", "avec ",   "des ",     "accents ",
                                     "é, à, ç ; ", "`code` ",  "**gras** ", "et ",     "_italique_ "};
  std::string corps = "data: {\"messageId\":\"m-bench\",\"type\":\"start\"}\n\n";
  std::size_t n = 0;
  while (corps.size() < octets_voulus) {
    std::string delta = mots[n % (sizeof mots / sizeof *mots)];
    if (++n % 9 == 0) delta += "\\n";
    corps += "id: " + std::to_string(n) + "\ndata: {\"delta\":\"" + delta + "\",\"type\":\"text-delta\"}\n\n";
  }
  corps += "data: {\"type\":\"text-end\"}\n\ndata: {\"type\":\"finish\"}\n\ndata: [DONE]\n\n";
  return corps;
}

// An answer made of one line of `octets_ligne` bytes and no line feed until
// its end, as a minified file or a base64 blob comes: deltas of 64
// base64 characters.
std::string construire_corps_ligne(std::size_t octets_ligne) {
  static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string corps = "data: {\"messageId\":\"m-bench\",\"type\":\"start\"}\n\n";
  std::size_t n = 0, ecrits = 0;
  while (ecrits < octets_ligne) {
    std::string delta;
    for (std::size_t k = 0; k < 64 && ecrits < octets_ligne; ++k, ++ecrits) delta += kBase64[(n * 7 + k * 13) % 64];
    ++n;
    corps += "id: " + std::to_string(n) + "\ndata: {\"delta\":\"" + delta + "\",\"type\":\"text-delta\"}\n\n";
  }
  corps += "data: {\"type\":\"text-end\"}\n\ndata: {\"type\":\"finish\"}\n\ndata: [DONE]\n\n";
  return corps;
}

// An answer of `octets_texte` bytes of text in lines of about 70
// characters, sent in deltas of 50 lines as a fast model sends them; the
// same text is written to `fichier`, for `cat` to show in the same pane.
std::string construire_corps_texte(std::size_t octets_texte, const char* fichier) {
  std::string corps = "data: {\"messageId\":\"m-bench\",\"type\":\"start\"}\n\n";
  std::string texte, delta;
  std::size_t n = 0;
  while (texte.size() < octets_texte) {
    ++n;
    const std::string ligne = "ligne " + std::to_string(n) + " d'une longue réponse, qui arrive plus vite qu'on ne la lit";
    texte += ligne + "\n";
    delta += ligne + "\\n";
    if (n % 50 == 0 || texte.size() >= octets_texte) {
      corps += "id: " + std::to_string(n) + "\ndata: {\"delta\":\"" + delta + "\",\"type\":\"text-delta\"}\n\n";
      delta.clear();
    }
  }
  corps += "data: {\"type\":\"text-end\"}\n\ndata: {\"type\":\"finish\"}\n\ndata: [DONE]\n\n";
  if (std::FILE* f = std::fopen(fichier, "wb")) {
    std::fwrite(texte.data(), 1, texte.size(), f);
    std::fclose(f);
  }
  return corps;
}

void servir(asio::ip::tcp::socket s, const std::string& corps, const std::string& base) {
  try {
    asio::streambuf tampon;
    const std::size_t fin_en_tetes = asio::read_until(s, tampon, "\r\n\r\n");
    std::string en_tetes(asio::buffers_begin(tampon.data()), asio::buffers_begin(tampon.data()) + fin_en_tetes);
    tampon.consume(fin_en_tetes);
    // The request body (the chat question) is read and dropped.
    std::size_t longueur = 0;
    for (const char* nom : {"Content-Length: ", "content-length: "})
      if (auto p = en_tetes.find(nom); p != std::string::npos) longueur = std::stoul(en_tetes.substr(p + 16));
    if (tampon.size() < longueur) asio::read(s, tampon, asio::transfer_exactly(longueur - tampon.size()));

    const std::string ligne = en_tetes.substr(0, en_tetes.find("\r\n"));
    std::string reponse;
    if (ligne.find(" /api/v1/cli/configuration ") != std::string::npos) {
      const std::string d = "{\"client_id\":\"nuvexo-cli\",\"device_authorization_endpoint\":\"" + base +
                            "/oauth/device\",\"token_endpoint\":\"" + base + "/oauth/token\",\"api\":\"" + base +
                            "/api/v1\"}";
      reponse = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(d.size()) +
                "\r\nConnection: close\r\n\r\n" + d;
      asio::write(s, asio::buffer(reponse));
    } else if (ligne.find(" /api/v1/chat ") != std::string::npos || ligne.find(" /flux ") != std::string::npos) {
      reponse = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nx-nuvexo-conversation-id: c-bench\r\n"
                "x-nuvexo-message-id: m-bench\r\nContent-Length: " +
                std::to_string(corps.size()) + "\r\nConnection: close\r\n\r\n";
      const std::array<asio::const_buffer, 2> morceaux = {asio::buffer(reponse), asio::buffer(corps)};
      asio::write(s, morceaux);
    } else {
      reponse = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      asio::write(s, asio::buffer(reponse));
    }
    asio::error_code ec;
    s.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  } catch (const std::exception&) {
    // A reader that went away: nothing to do.
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megaoctets = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::string genre = argc > 2 ? argv[2] : "";
  const std::string corps = genre == "ligne"                   ? construire_corps_ligne(megaoctets << 20)
                            : genre == "texte" && argc > 3 ? construire_corps_texte(megaoctets << 20, argv[3])
                                                             : construire_corps(megaoctets << 20);
  asio::io_context ctx;
  asio::ip::tcp::acceptor accepteur(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = accepteur.local_endpoint().port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::printf("port %u\noctets %zu\n", static_cast<unsigned>(port), corps.size());
  std::fflush(stdout);
  for (;;) {
    asio::ip::tcp::socket s(ctx);
    accepteur.accept(s);
    std::thread([s = std::move(s), &corps, &base]() mutable { servir(std::move(s), corps, base); }).detach();
  }
}
