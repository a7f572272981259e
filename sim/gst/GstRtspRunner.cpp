// xenolink-gst-rtsp: GStreamer's RTSP server serving one launch line at one address, port and path, with Digest
// authentication, over TCP and UDP; the independent peer of the streaming tests. It prints the stream's URL once
// it listens and runs until SIGINT or SIGTERM.
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: xenolink-gst-rtsp --launch \"( ... name=pay0 ... )\" [--address A] [--port P] [--path /live]\n"
    "                         [--user U --password P] [--protocols tcp,udp]\n"
    "  --port 0 takes a free port; the URL printed names it.\n";

// The port stays text because GStreamer takes its service as a string. The launch line has no
// default and must be given.
struct Options {
    std::string address = "127.0.0.1";
    std::string port = "8554";
    std::string path = "/live";
    std::string launch;
    std::string user;
    std::string password;
    std::string protocols = "tcp,udp";
};

// Arguments come strictly in pairs of name and value. An unknown name or a name without a value
// makes it false, and main then prints the usage and returns 2; a repeated name keeps its last
// value.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (a == "--address")
            options.address = value;
        else if (a == "--port")
            options.port = value;
        else if (a == "--path")
            options.path = value;
        else if (a == "--launch")
            options.launch = value;
        else if (a == "--user")
            options.user = value;
        else if (a == "--password")
            options.password = value;
        else if (a == "--protocols")
            options.protocols = value;
        else
            return false;
    }
    // The leading slash is required because the path serves as the mount point and is printed
    // directly behind the port in the URL.
    return !options.launch.empty() && !options.path.empty() && options.path[0] == '/';
}

// GLib calls this from the main loop, not inside the signal handler, so using the loop here is
// allowed.
gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to run before parse: it removes GStreamer's own --gst options from argv, which parse
    // would reject as unknown.
    gst_init(&argc, &argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The names are searched for as substrings, so order and separator do not matter: "udp,tcp"
    // sets both bits.
    unsigned protocols = 0;
    if (options.protocols.find("tcp") != std::string::npos)
        protocols |= GST_RTSP_LOWER_TRANS_TCP;
    if (options.protocols.find("udp") != std::string::npos)
        protocols |= GST_RTSP_LOWER_TRANS_UDP;
    if (!protocols) {
        std::fputs("xenolink-gst-rtsp: --protocols names tcp, udp or both\n", stderr);
        return 2;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, options.address.c_str());
    gst_rtsp_server_set_service(server, options.port.c_str());

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, options.launch.c_str());
    gst_rtsp_media_factory_set_protocols(factory, static_cast<GstRTSPLowerTrans>(protocols));

    // Without a user name no authentication is set up, and a password given alone has no effect.
    // The digest login yields a token with the role "user", and the factory grants that role both
    // access and construction. The two role names must stay equal, or a client that logs in
    // correctly is still refused the stream.
    if (!options.user.empty()) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
        gst_rtsp_auth_add_digest(auth, options.user.c_str(), options.password.c_str(), token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, auth);
        g_object_unref(auth);
        gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    }

    // The mount points come back as a reference of our own, hence the unref. The factory's
    // reference passes to them, so it must not be released here.
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, options.path.c_str(), factory);
    g_object_unref(mounts);

    // A null context means the default one, which the loop above also runs on; clients are served
    // only once that loop runs. Zero means that listening failed.
    const guint source = gst_rtsp_server_attach(server, nullptr);
    if (source == 0) {
        std::fprintf(stderr, "xenolink-gst-rtsp: cannot listen on %s:%s\n", options.address.c_str(),
                     options.port.c_str());
        return 1;
    }
    std::printf("rtsp://%s:%d%s\n", options.address.c_str(), gst_rtsp_server_get_bound_port(server),
                options.path.c_str());
    // A piped stdout is fully buffered, so without the flush a parent waiting for the URL would
    // see nothing while the server runs.
    std::fflush(stdout);

    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);

    // Detaching the source stops the listening before the server's reference is dropped.
    g_source_remove(source);
    g_object_unref(server);
    g_main_loop_unref(loop);
    return 0;
}
