select ':1' as a, `:2`, "x:3" -- :4
 from t where a=:12 /* :5 */ and b=:1