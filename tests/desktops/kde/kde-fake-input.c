// kde-fake-input: presses keys and moves/clicks a pointer inside KWin (Plasma 5.27) through its
// org_kde_kwin_fake_input Wayland interface (version 4). Events go through KWin's input stack like real ones:
// global shortcuts, focus, Xwayland.
//   kde-fake-input key CHORD...     e.g. alt+space ctrl+shift+v Return  (X keysym names; + joins)
//   kde-fake-input type TEXT        each character by its keysym (Shift added where the US layout needs it)
//   kde-fake-input click X Y [BUTTON]   BUTTON 1 left, 2 middle, 3 right
// Needs WAYLAND_DISPLAY (KWin started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1, or an allowed executable).
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

// The interface, written out by hand from plasma-wayland-protocols' fake-input.xml (requests only).
static const struct wl_message fake_input_requests[] = {
    {"authenticate", "ss", NULL},  {"pointer_motion", "ff", NULL},
    {"button", "uu", NULL},        {"axis", "uf", NULL},
    {"touch_down", "2uff", NULL},  {"touch_motion", "2uff", NULL},
    {"touch_up", "2u", NULL},      {"touch_cancel", "2", NULL},
    {"touch_frame", "2", NULL},    {"pointer_motion_absolute", "3ff", NULL},
    {"keyboard_key", "4uu", NULL},
};
static const struct wl_interface fake_input_interface = {"org_kde_kwin_fake_input", 4, 11,
                                                         fake_input_requests,       0, NULL};
enum { REQ_AUTH = 0, REQ_BUTTON = 2, REQ_ABS = 9, REQ_KEY = 10 };

static struct wl_proxy *fake;
static struct wl_display *dpy;
static struct xkb_keymap *keymap;
static double delay = 0.02;

static void pause_s(double s) {
  struct timespec t = {(time_t)s, (long)((s - (time_t)s) * 1e9)};
  nanosleep(&t, NULL);
}

static void global_add(void *d, struct wl_registry *reg, uint32_t name, const char *iface, uint32_t ver) {
  (void)d;
  if (strcmp(iface, fake_input_interface.name) == 0 && ver >= 4)
    fake = wl_registry_bind(reg, name, &fake_input_interface, 4);
}
static void global_remove(void *d, struct wl_registry *r, uint32_t n) {
  (void)d;
  (void)r;
  (void)n;
}
static const struct wl_registry_listener reg_listener = {global_add, global_remove};

static void send_key(uint32_t evdev, int pressed) {
  wl_proxy_marshal(fake, REQ_KEY, evdev, (uint32_t)(pressed ? 1 : 0));
  wl_display_roundtrip(dpy);
  pause_s(delay);
}

// The evdev code and shift level that give KEYSYM on the keymap's first layout; 0 when none.
static uint32_t code_for(xkb_keysym_t sym, int *shift) {
  xkb_keycode_t min = xkb_keymap_min_keycode(keymap), max = xkb_keymap_max_keycode(keymap);
  for (int level = 0; level < 2; level++)
    for (xkb_keycode_t kc = min; kc <= max; kc++) {
      const xkb_keysym_t *syms;
      int n = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, level, &syms);
      for (int i = 0; i < n; i++)
        if (syms[i] == sym) {
          *shift = level;
          return kc - 8;
        }
    }
  return 0;
}

static xkb_keysym_t sym_named(const char *name) {
  static const struct {
    const char *alias, *name;
  } aliases[] = {{"ctrl", "Control_L"}, {"control", "Control_L"}, {"alt", "Alt_L"},
                 {"shift", "Shift_L"},  {"super", "Super_L"},     {"meta", "Super_L"},
                 {"win", "Super_L"},    {"enter", "Return"},      {"esc", "Escape"}};
  for (size_t i = 0; i < sizeof aliases / sizeof *aliases; i++)
    if (strcasecmp(name, aliases[i].alias) == 0) name = aliases[i].name;
  xkb_keysym_t s = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
  if (s == XKB_KEY_NoSymbol) s = xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
  return s;
}

static int chord(const char *keys) {
  uint32_t codes[8];
  int n = 0;
  char buf[256];
  snprintf(buf, sizeof buf, "%s", keys);
  for (char *save = NULL, *part = strtok_r(buf, "+", &save); part && n < 8; part = strtok_r(NULL, "+", &save)) {
    xkb_keysym_t s = sym_named(part);
    int shift = 0;
    uint32_t c = s == XKB_KEY_NoSymbol ? 0 : code_for(s, &shift);
    if (c == 0) {
      fprintf(stderr, "kde-fake-input: unknown key %s\n", part);
      return 1;
    }
    if (shift && n < 7) codes[n++] = KEY_LEFTSHIFT;
    codes[n++] = c;
  }
  for (int i = 0; i < n; i++) send_key(codes[i], 1);
  for (int i = n - 1; i >= 0; i--) send_key(codes[i], 0);
  return 0;
}

static int type_text(const char *text) {
  for (const unsigned char *p = (const unsigned char *)text; *p;) {
    uint32_t cp = *p;
    int len = 1;  // UTF-8 decode
    if (cp >= 0xf0) {
      cp &= 0x07;
      len = 4;
    } else if (cp >= 0xe0) {
      cp &= 0x0f;
      len = 3;
    } else if (cp >= 0xc0) {
      cp &= 0x1f;
      len = 2;
    }
    for (int i = 1; i < len && p[i]; i++) cp = (cp << 6) | (p[i] & 0x3f);
    p += len;
    xkb_keysym_t s = cp == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(cp);
    int shift = 0;
    uint32_t c = code_for(s, &shift);
    if (c == 0) {
      fprintf(stderr, "kde-fake-input: no key types U+%04X on this layout\n", cp);
      return 1;
    }
    if (shift) send_key(KEY_LEFTSHIFT, 1);
    send_key(c, 1);
    send_key(c, 0);
    if (shift) send_key(KEY_LEFTSHIFT, 0);
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: kde-fake-input key CHORD... | type TEXT | click X Y [BUTTON]\n");
    return 2;
  }
  if (getenv("KDE_FIXTURE_KEY_DELAY")) delay = atof(getenv("KDE_FIXTURE_KEY_DELAY"));
  dpy = wl_display_connect(NULL);
  if (!dpy) {
    fprintf(stderr, "kde-fake-input: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry *reg = wl_display_get_registry(dpy);
  wl_registry_add_listener(reg, &reg_listener, NULL);
  wl_display_roundtrip(dpy);
  if (!fake) {
    fprintf(stderr, "kde-fake-input: KWin offers no org_kde_kwin_fake_input v4 to this client\n");
    return 1;
  }
  wl_proxy_marshal(fake, REQ_AUTH, "kde-fixture", "test input");
  wl_display_roundtrip(dpy);
  struct xkb_context *ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct xkb_rule_names names = {0};  // the defaults (us); KWin's fixture keymap is the default too
  keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    fprintf(stderr, "kde-fake-input: no keymap\n");
    return 1;
  }
  int rc = 0;
  if (strcmp(argv[1], "key") == 0) {
    for (int i = 2; i < argc && rc == 0; i++) {
      rc = chord(argv[i]);
      pause_s(delay * 4);
    }
  } else if (strcmp(argv[1], "type") == 0 && argc == 3) {
    rc = type_text(argv[2]);
  } else if (strcmp(argv[1], "click") == 0 && argc >= 4) {
    int b = argc > 4 ? atoi(argv[4]) : 1;
    uint32_t btn = b == 3 ? BTN_RIGHT : b == 2 ? BTN_MIDDLE : BTN_LEFT;
    wl_proxy_marshal(fake, REQ_ABS, wl_fixed_from_double(atof(argv[2])), wl_fixed_from_double(atof(argv[3])));
    wl_display_roundtrip(dpy);
    pause_s(0.1);
    wl_proxy_marshal(fake, REQ_BUTTON, btn, (uint32_t)1);
    wl_display_roundtrip(dpy);
    pause_s(delay);
    wl_proxy_marshal(fake, REQ_BUTTON, btn, (uint32_t)0);
    wl_display_roundtrip(dpy);
  } else {
    fprintf(stderr, "usage: kde-fake-input key CHORD... | type TEXT | click X Y [BUTTON]\n");
    rc = 2;
  }
  wl_display_roundtrip(dpy);
  wl_display_disconnect(dpy);
  return rc;
}
