// The tray host's half of the StatusNotifier protocol, as a desktop session provides it: it owns
// the watcher's name on the session bus and prints every item that registers ("registered"
// and the item's bus name and path). The program's item registers whenever a watcher appears.
#include <gio/gio.h>

#include <cstdio>

namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

GPtrArray* items = nullptr;
GDBusNodeInfo* node = nullptr;

void OnCall(GDBusConnection* bus, const char* sender, const char* path, const char* interface,
            const char* method, GVariant* args, GDBusMethodInvocation* call, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(args, "(&s)", &service);
    // An item names either its bus name or only its object path on the caller's connection.
    char* item = service[0] == '/' ? g_strconcat(sender, service, nullptr) : g_strdup(service);
    g_ptr_array_add(items, item);
    std::printf("registered %s\n", item);
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, path, interface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item), nullptr);
  }
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* OnGet(GDBusConnection*, const char*, const char*, const char*, const char* property,
                GError**, gpointer) {
  if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
    return g_variant_new_strv(reinterpret_cast<const char* const*>(items->pdata),
                              static_cast<gssize>(items->len));
  }
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(1);
  return g_variant_new_int32(0);
}

void OnBus(GDBusConnection* bus, const char*, gpointer) {
  static const GDBusInterfaceVTable table{OnCall, OnGet, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &table,
                                    nullptr, nullptr, nullptr);
}

void OnName(GDBusConnection*, const char*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void OnLost(GDBusConnection*, const char*, gpointer loop) {
  std::fprintf(stderr, "tray_watcher: the watcher's name is taken or the bus is gone\n");
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  items = g_ptr_array_new_with_free_func(g_free);
  node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                 OnBus, OnName, OnLost, loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
