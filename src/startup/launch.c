// vantu-launch: what the desktop's keybindings run. It hands its arguments to the running instance the way the
// program itself would (same socket, same message, the launcher's activation token with them), but loads
// nothing beyond the C library, so a key press reaches the instance in a few milliseconds instead of the time
// it takes to load the program's libraries. Whenever it cannot hand over (no instance listening, arguments it
// cannot carry), it becomes the program, which then does what a launch of its own would do.
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#define PROGRAM_NAME "vantu"
#define BUNDLE_ID "io.vantu.desktop"

// A growing text buffer; out of memory ends the launcher.
struct text {
  char* data;
  size_t len;
  size_t cap;
};

static void append(struct text* t, const char* s, size_t n) {
  if (t->len + n + 1 > t->cap) {
    size_t cap = t->cap ? t->cap : 256;
    while (t->len + n + 1 > cap) cap *= 2;
    char* grown = realloc(t->data, cap);
    if (grown == NULL) {
      fputs("vantu: out of memory\n", stderr);
      exit(101);
    }
    t->data = grown;
    t->cap = cap;
  }
  memcpy(t->data + t->len, s, n);
  t->len += n;
  t->data[t->len] = '\0';
}

static void append_str(struct text* t, const char* s) { append(t, s, strlen(s)); }

static int valid_utf8(const unsigned char* s) {
  while (*s) {
    unsigned char c = *s;
    size_t more;
    unsigned int cp;
    if (c < 0x80) {
      ++s;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
    } else {
      return 0;
    }
    for (size_t i = 1; i <= more; ++i) {
      if ((s[i] & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return 0;
    s += more + 1;
  }
  return 1;
}

// A JSON string of valid UTF-8 text.
static void append_json_string(struct text* t, const char* s) {
  append_str(t, "\"");
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    char esc[8];
    if (*p == '"' || *p == '\\') {
      esc[0] = '\\';
      esc[1] = (char)*p;
      append(t, esc, 2);
    } else if (*p < 0x20) {
      snprintf(esc, sizeof esc, "\\u%04x", *p);
      append_str(t, esc);
    } else {
      append(t, (const char*)p, 1);
    }
  }
  append_str(t, "\"");
}

// As the program's own check: printable ASCII without blanks, at most 512 bytes.
static int plausible_token(const char* s) {
  size_t n = strlen(s);
  if (n == 0 || n > 512) return 0;
  for (size_t i = 0; i < n; ++i)
    if (s[i] <= ' ' || s[i] > '~') return 0;
  return 1;
}

// The folder the program keeps its runtime files in, as it finds it.
static int runtime_dir(char* out, size_t size) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != NULL && runtime[0] == '/')
    return snprintf(out, size, "%s/%s", runtime, BUNDLE_ID) < (int)size ? 0 : -1;
  const char* tmp = NULL;
  const char* names[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  for (size_t i = 0; i < sizeof names / sizeof names[0] && tmp == NULL; ++i) {
    const char* v = getenv(names[i]);
    if (v != NULL && v[0] != '\0') tmp = v;
  }
  struct stat st;
  if (tmp == NULL || stat(tmp, &st) != 0 || !S_ISDIR(st.st_mode)) tmp = "/tmp";
  return snprintf(out, size, "%s/%s-%u", tmp, BUNDLE_ID, (unsigned)getuid()) < (int)size ? 0 : -1;
}

static int send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

static char program[PATH_MAX];

// Becomes the program with the same arguments; the activation token is still in the environment for it.
static void become_program(char** argv) {
  argv[0] = program;
  execv(program, argv);
  fprintf(stderr, "vantu: cannot start %s: %s\n", program, strerror(errno));
  exit(127);
}

int main(int argc, char** argv) {
  (void)argc;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    fputs("vantu: cannot find the program beside the launcher\n", stderr);
    return 127;
  }
  self[n] = '\0';
  char* slash = strrchr(self, '/');
  if (slash == NULL) return 127;
  *slash = '\0';
  if (snprintf(program, sizeof program, "%s/%s", self, PROGRAM_NAME) >= (int)sizeof program) return 127;

  char dir[PATH_MAX];
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (runtime_dir(dir, sizeof dir) != 0 ||
      snprintf(addr.sun_path, sizeof addr.sun_path, "%s/instance/instance.sock", dir) >= (int)sizeof addr.sun_path)
    become_program(argv);

  // The token as the program takes it: the first of the two that is set.
  const char* token = getenv("DESKTOP_STARTUP_ID");
  if (token == NULL || token[0] == '\0') token = getenv("XDG_ACTIVATION_TOKEN");
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == NULL) cwd[0] = '\0';

  // What the program would send: its own path first, then the arguments.
  if (!valid_utf8((const unsigned char*)program) || !valid_utf8((const unsigned char*)cwd)) become_program(argv);
  struct text message = {NULL, 0, 0};
  append(&message, "\0\0\0\0", 4);  // the length, filled in below
  append_str(&message, "{\"args\":[");
  append_json_string(&message, program);
  for (char** a = argv + 1; *a != NULL; ++a) {
    if (!valid_utf8((const unsigned char*)*a)) become_program(argv);
    append_str(&message, ",");
    append_json_string(&message, *a);
  }
  append_str(&message, "],\"cwd\":");
  append_json_string(&message, cwd);
  if (token != NULL && plausible_token(token)) {
    append_str(&message, ",\"activation_token\":");
    append_json_string(&message, token);
  }
  append_str(&message, "}");
  const unsigned int body = (unsigned int)(message.len - 4);
  memcpy(message.data, &body, 4);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (const struct sockaddr*)&addr, sizeof addr) != 0) {
    // No instance listening (or one starting or ending): the program sorts that out.
    if (fd >= 0) close(fd);
    become_program(argv);
  }
  // Nothing goes to a listener another user runs.
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    fprintf(stderr, "vantu: single instance: the instance socket %s is not this user's\n", addr.sun_path);
    return 101;
  }
  struct timeval patience = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  char answer[4097];
  size_t got = 0;
  if (send_all(fd, message.data, message.len) == 0) {
    while (got < sizeof answer - 1) {
      ssize_t r = recv(fd, answer + got, sizeof answer - 1 - got, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += (size_t)r;
    }
  }
  answer[got] = '\0';
  close(fd);
  free(message.data);
  if (got == 2 && memcmp(answer, "ok", 2) == 0) {
    fputs("vantu: launch handed to the running instance\n", stdout);
    return 0;
  }
  if (got >= 2 && memcmp(answer, "no", 2) == 0) {
    fprintf(stderr, "vantu: %s\n", got > 2 ? answer + 2 : "refused");
    return 2;
  }
  fputs("vantu: single instance: the running instance did not take the launch\n", stderr);
  return 101;
}
