# Shared by the service scripts: the stack's own certificate authority and the certificates it
# issues (the mail peer's, the database server's, a client certificate for the tests).
# The sourcing script sets STATE.

STACK_CA_DIR=$STATE/ca
STACK_CA_PEM=$STACK_CA_DIR/ca.pem
STACK_CA_KEY=$STACK_CA_DIR/ca.key

# The CA is made once and kept, so clients that already trust ca.pem keep working across
# restarts. Stacks made before it lived here kept it beside the mail peer; it moves over.
ensure_stack_ca() {
    mkdir -p "$STACK_CA_DIR"
    if [[ ! -s $STACK_CA_PEM && -f $STATE/mail/ca.pem && ! -L $STATE/mail/ca.pem && -s $STATE/mail/ca.key ]]; then
        mv "$STATE/mail/ca.key" "$STACK_CA_KEY"
        mv "$STATE/mail/ca.pem" "$STACK_CA_PEM"
    fi
    if [[ ! -s $STACK_CA_PEM || ! -s $STACK_CA_KEY ]]; then
        (
            umask 077
            openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
                -keyout "$STACK_CA_KEY" -out "$STACK_CA_PEM" -subj "/CN=TALMA service stack CA" \
                -addext "basicConstraints=critical,CA:TRUE" \
                -addext "keyUsage=critical,keyCertSign,cRLSign" \
                -addext "subjectKeyIdentifier=hash" 2>/dev/null
        ) || return 1
    fi
    chmod 600 "$STACK_CA_KEY"
    chmod 644 "$STACK_CA_PEM"
}

# issue_cert PEM KEY server|client CN: a certificate of the stack CA, remade only when missing
# or no longer verifying against the CA. Server certificates name the loopback address.
issue_cert() {
    local pem=$1 key=$2 kind=$3 cn=$4
    ensure_stack_ca || return 1
    if [[ -s $pem && -s $key ]] && openssl verify -CAfile "$STACK_CA_PEM" "$pem" >/dev/null 2>&1; then
        return 0
    fi
    local dir csr ext
    dir=$(dirname "$pem")
    mkdir -p "$dir"
    csr=$(mktemp "$dir/.csr.XXXXXX")
    ext=$(mktemp "$dir/.ext.XXXXXX")
    if [[ $kind == server ]]; then
        printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
            "extendedKeyUsage=serverAuth" "subjectAltName=IP:127.0.0.1,DNS:localhost" >"$ext"
    else
        printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
            "extendedKeyUsage=clientAuth" >"$ext"
    fi
    printf '%s\n' "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid,issuer" >>"$ext"
    (
        umask 077
        openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$key" -out "$csr" -subj "/CN=$cn" 2>/dev/null &&
            openssl x509 -req -sha256 -days 3650 -in "$csr" -CA "$STACK_CA_PEM" -CAkey "$STACK_CA_KEY" \
                -set_serial "0x$(openssl rand -hex 8)" -extfile "$ext" -out "$pem" 2>/dev/null
    )
    local rc=$?
    rm -f "$csr" "$ext"
    [[ $rc == 0 ]] && chmod 644 "$pem"
    return $rc
}
