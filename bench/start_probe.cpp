// The start-up of korrimo-collect taken apart (bench/collect-bench): one
// source built as several programs that each load one more of the shared
// libraries a filter run loads, and then do one more of its first steps.
// Which of them a build is, the definitions below say:
//   (none)                   nothing but the C library
//   KORRIMO_PROBE_GMIME_INIT g_mime_init()
//   KORRIMO_PROBE_PARSE      g_mime_init() and the message on standard input parsed
// The libraries each one loads are its link's (bench/CMakeLists.txt).
#if defined(KORRIMO_PROBE_GMIME_INIT) || defined(KORRIMO_PROBE_PARSE)
#include <gmime/gmime.h>
#include <unistd.h>
#endif

int main() {
#if defined(KORRIMO_PROBE_GMIME_INIT) || defined(KORRIMO_PROBE_PARSE)
  g_mime_init();
#endif
#ifdef KORRIMO_PROBE_PARSE
  GMimeStream* stream = g_mime_stream_fs_new(::dup(0));
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  // A message that did not parse is a failed probe, not a faster one.
  if (!message) return 1;
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
#endif
  return 0;
}
