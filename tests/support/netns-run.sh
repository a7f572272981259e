#!/bin/sh
# Runs one test program in a network namespace of its own (and a user namespace, where the machine gives one), so
# that its simulated devices can take the fixed ports of real cameras on their own 127.x addresses and test
# programs can run side by side. Loopback carries multicast there too. Root in a container that refuses user
# namespaces still gets a network namespace. Where the machine refuses both the program runs as it is, and the
# tests that need one skip (XL_NETNS tells them).
if [ -z "$XL_NETNS" ]; then
    for unshare in "unshare -rn" "unshare -n"; do
        if $unshare true 2>/dev/null; then
            exec $unshare env XL_NETNS=1 sh -c '
                ip link set lo up && ip link set lo multicast on &&
                ip route add 224.0.0.0/4 dev lo 2>/dev/null
                exec "$@"' sh "$@"
        fi
    done
fi
exec "$@"
