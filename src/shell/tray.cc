/*
 * Exports a status notifier item on the session bus, with its menu served by a dbusmenu server,
 * and registers that item with the watcher each time the watcher's name appears. The constructor
 * gets the bus, renders the icon into pixmaps once, parses the introspection XML and registers the
 * object with OnCall and OnGet. Impl is the user data of every D-Bus callback and menu signal, so
 * it must stay at one address while they can fire, which the unique_ptr gives. A failure at the
 * bus or at export is printed to stderr and leaves no item; the destructor frees only what was
 * set.
 */
#include "shell/tray.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <cstdio>
#include <vector>

namespace quorvex::shell {

namespace {

// The item's object path; the menu's path sits below it and is what the Menu property hands out,
// so a host can find the dbusmenu server.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
// Must match the interface name in kItemXML, since the constructor looks the interface up by this
// name.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Used as both the bus name and the interface name of the watcher in OnWatcher's call.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// OnGet answers each property declared here by its name, and OnCall receives the four methods.
constexpr const char* kItemXML = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="Activate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i"/><arg name="y" type="i"/></method>
    <method name="Scroll"><arg name="delta" type="i"/><arg name="orientation" type="s"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The icon in the sizes trays draw, as the protocol carries it: 32-bit ARGB in network byte
// order, row by row.
GVariant* Pixmaps(GdkPixbuf* icon) {
  // With no icon the loop breaks at once and the result is an empty array, so IconPixmap still has
  // a value of the declared type.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const int size : {16, 22, 32, 48, 64}) {
    if (!icon) break;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_HYPER);
    // Adding alpha gives every source four channels in RGBA order, which the inner loop's step of
    // 4 relies on.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0);
    g_object_unref(scaled);
    // A row may be padded past size * 4 bytes, so rows are addressed by the stride and not by the
    // width.
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    // Packed tightly, with no padding: at size 16 this is 16 * 16 * 4 = 1024 bytes.
    std::vector<guchar> argb(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const guchar* p = pixels + y * stride + x * 4;
        guchar* out = &argb[(static_cast<std::size_t>(y) * size + x) * 4];
        // RGBA to ARGB: a pixel read as 10 20 30 ff (r, g, b, a) is written as ff 10 20 30.
        out[0] = p[3];
        out[1] = p[0];
        out[2] = p[1];
        out[3] = p[2];
      }
    }
    g_object_unref(rgba);
    g_variant_builder_add(
        &builder, "(ii@ay)", size, size,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  // Sinking the floating result makes Impl::pixmaps own it; OnGet hands out an extra reference
  // each time, and the destructor drops this one.
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// A labelled menu item whose activation calls `activated` with `data`; the caller owns the
// reference returned.
DbusmenuMenuitem* Entry(const std::string& label,
                        void (*activated)(DbusmenuMenuitem*, guint, gpointer), gpointer data) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(activated), data);
  return item;
}

}  // namespace

// The state shared by the constructor, destructor and every callback; each callback casts its user
// data back to this.
struct Tray::Impl {
  explicit Impl(TrayOptions o) : options(std::move(o)) {}

  TrayOptions options;
  // Stays null when no session bus is found, and then every other member stays unset too.
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // Zero until the export succeeds; the destructor unregisters only when it is set.
  guint registration = 0;
  guint watch = 0;
  GVariant* pixmaps = nullptr;
  DbusmenuServer* menu = nullptr;
  DbusmenuMenuitem* root = nullptr;

  // Every method gets an empty reply so the caller is not left waiting; ContextMenu and Scroll do
  // nothing here.
  static void OnCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant*, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A plain click and a middle click open the window; the host shows the menu itself.
    if (g_strcmp0(method, "Activate") == 0 || g_strcmp0(method, "SecondaryActivate") == 0) {
      self->options.open();
    }
    g_dbus_method_invocation_return_value(call, nullptr);
  }

  // Each branch returns a new floating value, except IconPixmap, which returns a reference to the
  // one kept in Impl.
  static GVariant* OnGet(GDBusConnection*, const char*, const char*, const char*,
                         const char* property, GError**, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->options.id.c_str());
    if (name == "Title") return g_variant_new_string(self->options.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string("");
    if (name == "IconPixmap") return g_variant_ref(self->pixmaps);
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    if (name == "ToolTip") {
      // An empty icon name, no icon pixmaps, the title as the tooltip's heading and an empty body.
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->options.title.c_str(), "");
    }
    return nullptr;
  }

  // Each tray host that appears gets the item: the first one, and one that restarts.
  static void OnWatcher(GDBusConnection* bus, const char*, const char*, gpointer) {
    // Called without a reply handler and with the default timeout, so the registration's answer is
    // not read.
    g_dbus_connection_call(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", kItemPath), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
  }

  // The plain function pointers that Entry takes come from the capture-less lambdas through unary
  // +, with `this` as their data, so Impl must outlive the menu server.
  void MakeMenu() {
    menu = dbusmenu_server_new(kMenuPath);
    root = dbusmenu_menuitem_new();
    DbusmenuMenuitem* open = Entry(
        options.openLabel,
        +[](DbusmenuMenuitem*, guint, gpointer data) { static_cast<Impl*>(data)->options.open(); },
        this);
    DbusmenuMenuitem* separator = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(separator, DBUSMENU_MENUITEM_PROP_TYPE,
                                   DBUSMENU_CLIENT_TYPES_SEPARATOR);
    DbusmenuMenuitem* quit = Entry(
        options.quitLabel,
        +[](DbusmenuMenuitem*, guint, gpointer data) { static_cast<Impl*>(data)->options.quit(); },
        this);
    // The root keeps each child it is given, so dropping the creator's reference here leaves the
    // root as the only owner.
    for (DbusmenuMenuitem* item : {open, separator, quit}) {
      dbusmenu_menuitem_child_append(root, item);
      g_object_unref(item);
    }
    dbusmenu_server_set_root(menu, root);
  }
};

Tray::Tray(TrayOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& d = *impl_;
  GError* error = nullptr;
  // Blocks until the session bus connects; on failure `error` carries the reason, if any.
  d.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!d.bus) {
    std::fprintf(stderr, "tray: no session bus: %s\n", error ? error->message : "");
    g_clear_error(&error);
    return;
  }
  // The icon is only read here, so TrayOptions::icon needs to live only through the constructor.
  d.pixmaps = Pixmaps(d.options.icon);
  d.node = g_dbus_node_info_new_for_xml(kItemXML, nullptr);
  // No set-property handler is given, so every property is read-only; static, because GDBus keeps
  // the table's address while the object stays registered.
  static const GDBusInterfaceVTable table{Impl::OnCall, Impl::OnGet, nullptr, {}};
  d.registration = g_dbus_connection_register_object(
      d.bus, kItemPath, g_dbus_node_info_lookup_interface(d.node, kItemInterface), &table, &d,
      nullptr, &error);
  if (!d.registration) {
    std::fprintf(stderr, "tray: %s\n", error ? error->message : "cannot export the item");
    g_clear_error(&error);
    return;
  }
  // The menu is built only after the item is exported, since the item's Menu property points at
  // it.
  d.MakeMenu();
  // OnWatcher runs when the watcher's name appears: at once if it is already there, and again
  // whenever it returns after vanishing.
  d.watch = g_bus_watch_name_on_connection(d.bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           Impl::OnWatcher, nullptr, &d, nullptr);
}

Tray::~Tray() {
  Impl& d = *impl_;
  // Stops watching first, so no new registration can start while the rest is torn down.
  if (d.watch) g_bus_unwatch_name(d.watch);
  if (d.registration) g_dbus_connection_unregister_object(d.bus, d.registration);
  // The root goes before the server that published it, and the node and bus go last because the
  // registration used them.
  if (d.root) g_object_unref(d.root);
  if (d.menu) g_object_unref(d.menu);
  if (d.pixmaps) g_variant_unref(d.pixmaps);
  if (d.node) g_dbus_node_info_unref(d.node);
  if (d.bus) g_object_unref(d.bus);
}

}  // namespace quorvex::shell
