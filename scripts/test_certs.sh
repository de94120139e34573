#!/usr/bin/env bash
# Makes the certificates of the TLS tests and of the README's RTMPS example,
# with the openssl CLI, into DIR (which it creates):
#   ca.pem               a private certificate authority (its key: ca.key)
#   trusted.pem/.key     from that CA for 127.0.0.1 and localhost
#   other_name.pem/.key  from that CA for another name (other.example)
#   expired.pem/.key     from that CA for 127.0.0.1 and localhost, expired in 2020
#   self_signed.pem/.key signed by itself, for 127.0.0.1 and localhost
# Nothing outside DIR is read or changed; the system's trust store is untouched.
#
#   test_certs.sh DIR
set -euo pipefail
dir=${1:?usage: test_certs.sh DIR}
mkdir -p "$dir"
cd "$dir"

# EC keys: made in milliseconds, where RSA keys take a good part of a second.
key_options=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
this_host="subjectAltName=IP:127.0.0.1,DNS:localhost"

openssl req -x509 "${key_options[@]}" -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=live room kit test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# openssl ca, unlike openssl x509, takes any validity period (an expired one).
cat > ca.cnf <<'CONF'
[ ca ]
default_ca = test_ca
[ test_ca ]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
[ any_name ]
commonName = supplied
CONF
: > index.txt
echo 01 > serial

issue() {  # NAME COMMON_NAME SUBJECT_ALT_NAME [openssl ca validity options]
  local name=$1 cn=$2 san=$3
  shift 3
  openssl req -new "${key_options[@]}" -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" \
    -addext "$san" 2>/dev/null
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$name.csr" -out "$name.pem" \
    -notext "$@" >/dev/null 2>&1
  rm -f "$name.csr"
}
issue trusted 127.0.0.1 "$this_host" -days 3650
issue other_name other.example "subjectAltName=DNS:other.example" -days 3650
issue expired 127.0.0.1 "$this_host" -startdate 20200101000000Z -enddate 20200102000000Z
openssl req -x509 "${key_options[@]}" -keyout self_signed.key -out self_signed.pem -days 3650 \
  -subj "/CN=127.0.0.1" -addext "$this_host" 2>/dev/null
