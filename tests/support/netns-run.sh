#!/bin/sh
# Runs one test program in network and user namespaces of its own, so that its simulated devices can take the
# fixed ports of real cameras on their own 127.x addresses and test programs can run side by side. Loopback
# carries multicast there too. Where the machine refuses namespaces the program runs as it is, and the tests
# that need one skip (XL_NETNS tells them).
if [ -z "$XL_NETNS" ] && unshare -rn true 2>/dev/null; then
    exec unshare -rn env XL_NETNS=1 sh -c '
        ip link set lo up && ip link set lo multicast on &&
        ip route add 224.0.0.0/4 dev lo 2>/dev/null
        exec "$@"' sh "$@"
fi
exec "$@"
