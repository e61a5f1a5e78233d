#!/usr/bin/env bash
# Makes the TLS set of one site in the given program folder, unless it is
# there already: an authority of the site's own (cacert.pem), the server's
# certificate signed by it (01cert.pem) and its key (01key.pem). The
# authority's key is not kept. Each site's authority has a name of its own,
# so that two sites can trust each other by adding the other's authority to
# their cacert.pem (see the README).
set -euo pipefail
program=${1:?usage: make-tls-set.sh PROGRAM_FOLDER}

if [ -f "$program/cacert.pem" ] && [ -f "$program/01cert.pem" ] && [ -f "$program/01key.pem" ]; then
  exit 0
fi
echo "Creating a TLS set in $program"
site="$(hostname) $(date +%Y%m%d%H%M%S) $(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
tls=$(mktemp -d)
trap 'rm -rf "$tls"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/O=Quorvex/CN=Quorvex CA $site" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$tls/ca.key" -out "$tls/cacert.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/O=Quorvex/CN=Quorvex Service $site" \
  -keyout "$tls/01key.pem" -out "$tls/01.csr" 2>/dev/null
# Partners are reached by address and check the chain, not the name.
printf 'basicConstraints=critical,CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n' >"$tls/ext"
openssl x509 -req -in "$tls/01.csr" -CA "$tls/cacert.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 3650 -extfile "$tls/ext" -out "$tls/01cert.pem" 2>/dev/null
mkdir -p "$program"
install -m 644 "$tls/cacert.pem" "$tls/01cert.pem" "$program/"
install -m 600 "$tls/01key.pem" "$program/"
