// A colour picked from the X display: a crosshair pointer grab of the root window with the keyboard grabbed too, on
// a connection of its own (the caller's thread waits for the click). The clicked pixel of the root window is read
// with GetImage and taken apart with the visual's TrueColor masks; the display's colours count as sRGB. Escape, or
// a grab that another client holds, is a dismissal.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/color_sampler.hpp"

namespace vantu::platform {
namespace {

constexpr std::uint32_t kEscapeKeysym = 0xff1b;
constexpr std::uint16_t kCrosshairGlyph = 34;  // the cursor font's crosshair

// The keycodes that give Escape on this keyboard.
std::vector<xcb_keycode_t> escape_keycodes(xcb_connection_t* c) {
  // Both ends of the keycode range count, hence the + 1: a server giving 8 to 255 has 248
  // keycodes, which still fits the one-byte count of the request.
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  std::vector<xcb_keycode_t> out;
  auto cookie = xcb_get_keyboard_mapping(c, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count));
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(c, cookie, nullptr);
  if (reply == nullptr) return out;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int per = reply->keysyms_per_keycode;
  // The reply is one flat table with `per` keysyms for each keycode, so row k belongs to keycode
  // first + k. With first 8 and per 7, syms[7] is the first keysym of keycode 9. A keycode with
  // Escape in two columns is listed twice, which the search in sample() does not mind.
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < per; ++i)
      if (syms[k * per + i] == kEscapeKeysym) out.push_back(static_cast<xcb_keycode_t>(first + k));
  std::free(reply);
  return out;
}

// One colour channel of the pixel as 0 to 1, scaled by the largest value its mask can hold, so
// channels of any width come out alike. Pixel 0x336699 with mask 0xff00: shift 8, max 255, value
// 0x66 = 102, result 0.4. A five-bit mask such as 0xf800 gives shift 11 and max 31.
double channel(std::uint32_t pixel, std::uint32_t mask) {
  // A mask without bits would keep the loop below from ever finding its lowest one.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t max = mask >> shift;
  return static_cast<double>((pixel & mask) >> shift) / static_cast<double>(max);
}

class X11Sampler final : public ColorSampler {
 public:
  // Blocks until a click, Escape or the loss of the connection. Once the pointer is held, an exit
  // with the connection still up goes through release().
  std::optional<SampledColor> sample() override {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    // xcb wants even a failed connection disconnected, so the closer is in place before the error
    // check. It runs on every return, and closing the connection also frees the cursor.
    struct Closer {
      xcb_connection_t* c;
      ~Closer() { xcb_disconnect(c); }
    } closer{c};
    if (xcb_connection_has_error(c) != 0) return std::nullopt;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return std::nullopt;
    xcb_screen_t* screen = it.data;

    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(c);
    // In the cursor font the glyph after a shape is its mask, hence the + 1. The colours are a
    // black shape with a white edge.
    xcb_create_glyph_cursor(c, cursor, font, font, kCrosshairGlyph, kCrosshairGlyph + 1, 0, 0, 0, 0xffff, 0xffff,
                            0xffff);
    // The server keeps what the cursor needs, so the font can go at once.
    xcb_close_font(c, font);

    auto pointer =
        xcb_grab_pointer_reply(c,
                               xcb_grab_pointer(c, 0, screen->root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor, XCB_CURRENT_TIME),
                               nullptr);
    // A grab can be refused with a status instead of an error, so a reply alone does not mean the
    // pointer is held.
    const bool held = pointer != nullptr && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(pointer);
    if (!held) return std::nullopt;  // another client has the pointer
    auto keyboard = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, screen->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool keys = keyboard != nullptr && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(keyboard);
    // The pointer is already held here and has to be given back. Ungrabbing the keyboard that was
    // not obtained does nothing.
    if (!keys) return release(c, std::nullopt);
    const auto escapes = escape_keycodes(c);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
      // The top bit marks events sent by another client, and masking it off leaves the plain event
      // type.
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const bool escape = std::find(escapes.begin(), escapes.end(), key->detail) != escapes.end();
        std::free(event);
        if (escape) return release(c, std::nullopt);
        continue;
      }
      if (type == XCB_BUTTON_PRESS) {
        const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
        // Copied out before the event is freed. Root coordinates are used because pixel_at() reads
        // from the root window.
        const std::int16_t x = press->root_x, y = press->root_y;
        std::free(event);
        // The argument is worked out before release() runs, so the pixel is read while both grabs
        // still hold.
        return release(c, pixel_at(c, screen, x, y));
      }
      std::free(event);
    }
    return std::nullopt;  // the display went away
  }

 private:
  // Gives back both grabs and hands `picked` through, so that an exit can be a single return. The
  // flush matters because xcb only queues the ungrab requests.
  static std::optional<SampledColor> release(xcb_connection_t* c, std::optional<SampledColor> picked) {
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    return picked;
  }

  static std::optional<SampledColor> pixel_at(xcb_connection_t* c, xcb_screen_t* screen, std::int16_t x,
                                              std::int16_t y) {
    const xcb_visualtype_t* visual = nullptr;
    // The root's pixels are laid out by the root visual, so its masks are looked up among all
    // depths. The break leaves only the inner loop; the null test ends the outer one.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && visual == nullptr; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
        if (v.data->visual_id == screen->root_visual) {
          visual = v.data;
          break;
        }
    auto image =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, x, y, 1, 1, ~0u), nullptr);
    if (image == nullptr) return std::nullopt;
    std::uint32_t pixel = 0;
    const int length = xcb_get_image_data_length(image);
    // At most four bytes are copied, and a shorter answer leaves the other bytes of `pixel` zero.
    std::memcpy(&pixel, xcb_get_image_data(image), static_cast<std::size_t>(std::min(length, 4)));
    std::free(image);
    // In other visual classes a pixel may be an index into a colour map, which the masks cannot
    // split. The false tells this black from a real one.
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
      return SampledColor{0, 0, 0, false};  // no way to take it apart as sRGB
    return SampledColor{channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                        channel(pixel, visual->blue_mask), true};
  }
};

}  // namespace

std::shared_ptr<ColorSampler> x11_color_sampler() { return std::make_shared<X11Sampler>(); }

}  // namespace vantu::platform
